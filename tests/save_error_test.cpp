// What the user is told when a picture is not saved, from what went wrong.
#include "capture/save_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>

#include "browser/browser.h"
#include "platform/atomic_file.h"
#include "temp_folder.h"

namespace vidrelle::capture {
namespace {

using Kind = SaveError::Kind;

// Follows a failure from the exception thrown to the words the user reads. Each case throws what a
// save may meet, ToSaveError turns the caught exception and the target path into a SaveError, and
// SaveErrorMessage words it. Kind and full message are both compared, as different errors can
// share a kind: EIO and ENAMETOOLONG are both Other but read differently. The second test gets its
// exception from a real AtomicFile on a file that may not be written.
TEST(SaveErrorTest, EachFailureGetsItsKindAndMessage) {
  const std::string path = "/pictures/page.jpg";
  // Builds the exception without throwing it; the cases throw it themselves. The text "write"
  // appears in none of the expected messages.
  auto system = [](int code) { return std::system_error(code, std::system_category(), "write"); };
  const struct {
    const char* name;
    // A callable lets each case throw its own type, which a stored std::exception would slice
    // away.
    std::function<void()> raise;
    Kind kind;
    std::string message;
  } cases[] = {
      {"cancel", [] { throw SaveError(Kind::Cancelled); }, Kind::Cancelled, ""},
      {"jpeg limit", [] { throw SaveError::ForPage(Kind::TooLargeForJpeg, 1000, 100326); },
       Kind::TooLargeForJpeg,
       "图片没有保存：页面为 1000 × 100326 像素，超出了 JPEG 格式每边 65500 像素的上限。"
       "请改选没有这一上限的图片类型（如 *.bmp 或 *.png）再保存。"},
      {"bitmap limit", [] { throw SaveError::ForPage(Kind::TooLargeForBmp, 60000, 60000); },
       Kind::TooLargeForBmp,
       "图片没有保存：页面为 60000 × 60000 像素，超出了 BMP 格式文件 4 GB 的上限。"
       "请改选没有这一上限的图片类型（如 *.png）再保存。"},
      {"page image", [] { throw SaveError::ForPage(Kind::OutOfMemory, 5000, 900000); },
       Kind::OutOfMemory, "图片没有保存：内存不足，无法生成 5000 × 900000 像素的页面图像。"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, Kind::OutOfMemory, "图片没有保存：内存不足。"},
      {"disk full", [&] { throw system(ENOSPC); }, Kind::DiskFull,
       "图片没有保存：磁盘已满，原有的文件保持不变。"},
      {"quota", [&] { throw system(EDQUOT); }, Kind::DiskFull,
       "图片没有保存：磁盘已满，原有的文件保持不变。"},
      {"read-only folder", [&] { throw system(EACCES); }, Kind::FolderNotWritable,
       "图片没有保存：无法写入文件夹“/pictures”。请选择其他文件夹。"},
      {"read-only disk", [&] { throw system(EROFS); }, Kind::FolderNotWritable,
       "图片没有保存：无法写入文件夹“/pictures”。请选择其他文件夹。"},
      {"missing folder", [&] { throw system(ENOENT); }, Kind::FolderNotWritable,
       "图片没有保存：无法写入文件夹“/pictures”。请选择其他文件夹。"},
      {"other system error", [&] { throw system(EIO); }, Kind::Other,
       "图片没有保存：读写磁盘时出错"},
      {"name too long", [&] { throw system(ENAMETOOLONG); }, Kind::Other,
       "图片没有保存：文件名太长"},
      {"rare system error", [&] { throw system(EXDEV); }, Kind::Other,
       std::string("图片没有保存：") + std::strerror(EXDEV)},
      {"no answer",
       [] {
         // The browser's text has no full stop; the expected message puts the "not saved" opening
         // before it and a full stop after it.
         throw browser::BrowserError("网页在 10 秒内没有响应",
                                     browser::BrowserError::Kind::NoAnswer, 10);
       },
       Kind::NoAnswer, "图片没有保存：网页在 10 秒内没有响应。"},
      {"found not answering by the engine",
       [] { throw browser::BrowserError("网页没有响应", browser::BrowserError::Kind::NoAnswer); },
       Kind::NoAnswer, "图片没有保存：网页没有响应。"},
      {"process ended",
       [] {
         throw browser::BrowserError(browser::kProcessEndedText,
                                     browser::BrowserError::Kind::ProcessEnded);
       },
       Kind::ProcessEnded,
       "图片没有保存：显示这个网页的进程已经结束，原有的文件保持不变。请刷新页面后再保存一次。"},
      {"not a regular file", [&] { throw NotRegularFileError(EINVAL, path); },
       Kind::NotARegularFile,
       "图片没有保存：“/pictures/page.jpg”不是普通文件（可能是设备、管道或文件夹），已原样保留。"
       "请换一个文件名。"},
      {"other browser error", [] { throw browser::BrowserError("scrollTop is not a number"); },
       Kind::Other, "图片没有保存：scrollTop is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::exception_ptr raised;
    try {
      c.raise();
    } catch (...) {
      // The pointer keeps the exception alive after the handler ends, so it can be converted
      // outside. Catching everything is needed because the cases share no single type to name
      // here.
      raised = std::current_exception();
    }
    // The path supplies what the exception lacks: for EACCES the message names its folder,
    // "/pictures".
    const SaveError error = ToSaveError(raised, path);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(SaveErrorMessage(error), c.message);
  }
}

// Sets or clears the immutable attribute; false where the file system has none.
bool SetImmutable(const std::string& path, bool on) {
  // Reading access is enough to change the attributes, and the only kind that works for clearing
  // the flag, since an immutable file cannot be opened for writing.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The present flags are read first so that setting them back changes the immutable bit and
  // leaves the others as they were.
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  // If the read failed, nothing is written, as the flags would then be built from 0 rather than
  // from the file's own.
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

// A file the user may not write is told as such, not as its folder.
TEST(SaveErrorTest, ReadOnlyFileIsToldAsTheFile) {
  testing::TempFolder folder("vidrelle-save-error-");
  const std::string path = folder.Join("page.png");
  testing::TempFolder::WriteFile(path, "old picture");
  // Root may write any file but an immutable one.
  if (geteuid() == 0) {
    if (!SetImmutable(path, true)) GTEST_SKIP() << "no immutable files here";
  } else {
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  }
  std::exception_ptr raised;
  try {
    // Constructing the object is the whole attempt: the refusal has to come here, before any
    // picture data is written.
    AtomicFile file(path);
  } catch (...) {
    raised = std::current_exception();
  }
  // This comes before the assertions because a failed ASSERT leaves the test at once, and an
  // immutable file could not be deleted with its temporary folder, even by root.
  if (geteuid() == 0) SetImmutable(path, false);
  // Without this, a constructor that threw nothing would pass a null exception pointer on to
  // ToSaveError.
  ASSERT_TRUE(raised);
  const SaveError error = ToSaveError(raised, path);
  EXPECT_EQ(SaveErrorMessage(error),
            "图片没有保存：“" + path + "”是只读文件，已原样保留。请换一个文件名。");
  EXPECT_EQ(testing::TempFolder::ReadFile(path), "old picture");
}

}  // namespace
}  // namespace vidrelle::capture
