/*
 * Turns a failed save into one message for the user, in two steps. ToSaveError sorts whatever was
 * thrown into a SaveError kind and stores the details its message may need, such as the folder,
 * the file or the seconds waited. SaveErrorMessage then looks the kind up in a table of templates,
 * and Fill puts those details in place of the names in braces. A detail that was not set shows as
 * 0 or as empty text, which is why two kinds have a shorter message without numbers.
 */
#include "capture/save_error.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "browser/browser.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"

namespace vidrelle::capture {

namespace {

// Works on the text alone: "a/b.png" gives "a", "/b.png" gives "/", and a bare "b.png" gives ".",
// the current folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Groups the error numbers by what the user can do about them. A file size limit (EFBIG) counts as
// a full disk, and a missing path (ENOENT, ENOTDIR) as a folder that cannot be written. Other
// numbers stay Other, whose message shows the system's own text.
SaveError FromSystemError(const std::system_error& e, const std::string& path) {
  SaveError error(SaveError::Kind::Other, SystemErrorText(e.code().value()));
  switch (e.code().value()) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      error.kind = SaveError::Kind::DiskFull;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
      error.kind = SaveError::Kind::FolderNotWritable;
      break;
    default:
      break;
  }
  error.folder = FolderOf(path);
  return error;
}

// Fills "{w}", "{h}", "{s}", "{folder}", "{file}" and "{reason}" in.
std::string Fill(std::string text, const SaveError& error) {
  const std::pair<const char*, std::string> fields[] = {
      {"{w}", std::to_string(error.width)},
      {"{h}", std::to_string(error.height)},
      {"{s}", std::to_string(error.seconds)},
      {"{folder}", error.folder},
      {"{file}", error.file},
      {"{reason}", error.reason},
  };
  for (const auto& [field, value] : fields) {
    // The search resumes behind the inserted value, so a reason that itself contains "{reason}" is
    // not replaced again without end.
    for (size_t at = text.find(field); at != std::string::npos;
         at = text.find(field, at + value.size())) {
      text.replace(at, std::strlen(field), value);
    }
  }
  return text;
}

}  // namespace

// The base class is built first and copies the text; only then is the parameter moved into the
// member. An empty reason still gives what() a text, while the member stays empty.
SaveError::SaveError(Kind kind, std::string reason)
    : std::runtime_error(reason.empty() ? "The picture was not saved" : reason),
      kind(kind),
      reason(std::move(reason)) {}

SaveError SaveError::ForPage(Kind kind, int64_t width, int64_t height) {
  SaveError error(kind);
  error.width = width;
  error.height = height;
  return error;
}

// The handlers are tried from the top, so std::exception must stay below the types derived from
// it, or they would lose their kind. The pointer must not be null, as std::rethrow_exception
// requires.
SaveError ToSaveError(std::exception_ptr error, const std::string& path) {
  try {
    std::rethrow_exception(error);
  } catch (const SaveError& e) {
    return e;
  } catch (const std::bad_alloc&) {
    // Width and height stay 0 here, which makes SaveErrorMessage choose the text without a size.
    return SaveError(SaveError::Kind::OutOfMemory);
  } catch (const NotRegularFileError& e) {
    SaveError saved(SaveError::Kind::NotARegularFile, e.what());
    saved.file = path;
    return saved;
  } catch (const ReadOnlyFileError& e) {
    SaveError saved(SaveError::Kind::FileReadOnly, SystemErrorText(e.code().value()));
    saved.file = path;
    return saved;
  } catch (const std::system_error& e) {
    return FromSystemError(e, path);
  } catch (const browser::BrowserError& e) {
    // Browser errors of a kind not tested below stay Other and are told by their own text.
    SaveError::Kind kind = SaveError::Kind::Other;
    if (e.kind() == browser::BrowserError::Kind::NoAnswer) kind = SaveError::Kind::NoAnswer;
    if (e.kind() == browser::BrowserError::Kind::ProcessEnded) kind = SaveError::Kind::ProcessEnded;
    if (e.kind() == browser::BrowserError::Kind::PageChanged) kind = SaveError::Kind::PageChanged;
    SaveError saved(kind, e.what());
    saved.seconds = e.seconds();
    return saved;
  } catch (const std::exception& e) {
    return SaveError(SaveError::Kind::Other, e.what());
  } catch (...) {
    return SaveError(SaveError::Kind::Other, "Unknown exception");
  }
}

std::string SaveErrorMessage(const SaveError& error) {
  static const std::pair<SaveError::Kind, const char*> kMessages[] = {
      {SaveError::Kind::Cancelled, ""},
      {SaveError::Kind::TooLargeForJpeg,
       "图片没有保存：页面为 {w} × {h} 像素，超出了 JPEG 格式每边 65500 像素的上限。"
       "请改选没有这一上限的图片类型（如 *.bmp 或 *.png）再保存。"},
      {SaveError::Kind::TooLargeForBmp,
       "图片没有保存：页面为 {w} × {h} 像素，超出了 BMP 格式文件 4 GB 的上限。"
       "请改选没有这一上限的图片类型（如 *.png）再保存。"},
      {SaveError::Kind::TooLargeForWebp,
       "图片没有保存：页面为 {w} × {h} 像素，超出了 WebP 格式每边 16383 像素的上限。"
       "请改选没有这一上限的图片类型（如 *.png）再保存。"},
      {SaveError::Kind::OutOfMemory, "图片没有保存：内存不足，无法生成 {w} × {h} 像素的页面图像。"},
      {SaveError::Kind::FolderNotWritable,
       "图片没有保存：无法写入文件夹“{folder}”。请选择其他文件夹。"},
      {SaveError::Kind::DiskFull, "图片没有保存：磁盘已满，原有的文件保持不变。"},
      {SaveError::Kind::NoAnswer, "图片没有保存：网页在 {s} 秒内没有响应。"},
      {SaveError::Kind::ProcessEnded,
       "图片没有保存：显示这个网页的进程已经结束，原有的文件保持不变。请刷新页面后再保存一次。"},
      {SaveError::Kind::PageChanged,
       "图片没有保存：保存中网页转到了另一个地址，原有的文件保持不变。"},
      {SaveError::Kind::NotARegularFile,
       "图片没有保存：“{file}"
       "”不是普通文件（可能是设备、管道或文件夹），已原样保留。请换一个文件名。"},
      {SaveError::Kind::FileReadOnly,
       "图片没有保存：“{file}”是只读文件，已原样保留。请换一个文件名。"},
      {SaveError::Kind::NoElement, "图片没有保存：网页中没有与选择器“{reason}”匹配的元素。"},
      {SaveError::Kind::BadSelector, "图片没有保存：“{reason}”不是有效的 CSS 选择器。"},
      {SaveError::Kind::EmptyElement,
       "图片没有保存：与选择器“{reason}”匹配的第一个元素在网页中没有大小（可能是隐藏的）。"},
      {SaveError::Kind::ClipOutsidePage,
       "图片没有保存：给出的区域完全在网页之外（网页为 {w} × {h} 像素）。"},
      {SaveError::Kind::Other, "图片没有保存：{reason}"},
  };
  // The table's text would otherwise speak of a page of 0 × 0 pixels.
  if (error.kind == SaveError::Kind::OutOfMemory && (error.width == 0 || error.height == 0)) {
    return "图片没有保存：内存不足。";
  }
  if (error.kind == SaveError::Kind::NoAnswer && error.seconds == 0) {
    return "图片没有保存：网页没有响应。";
  }
  for (const auto& [kind, text] : kMessages) {
    if (kind == error.kind) return Fill(text, error);
  }
  // Reached only by a kind without a row in the table; the user then still sees the reason.
  return Fill("图片没有保存：{reason}", error);
}

}  // namespace vidrelle::capture
