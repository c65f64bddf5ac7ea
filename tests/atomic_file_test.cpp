#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>

#include "temp_folder.h"

namespace vidrelle {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test, protected testing::TempFolder {
 protected:
  AtomicFileTest() : TempFolder("vidrelle-atomic-") {}
  // The folder is removed after this, so the mount on it must go first.
  void TearDown() override {
    if (mounted_) umount2(path().c_str(), MNT_DETACH);
  }

  static mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  static void Save(const std::string& path, const std::string& data) {
    AtomicFile file(path);
    file.Write(data.data(), data.size());
    file.Commit();
  }

  const std::string path_ = Join("target.txt");
  bool mounted_ = false;
};

TEST_F(AtomicFileTest, CommitReplacesOnlyAtTheEnd) {
  WriteFile(path_, "old contents");
  {
    AtomicFile file(path_);
    file.Write("new", 3);
    // The data goes to a hidden file beside the target until the commit.
    EXPECT_EQ(ReadFile(path_), "old contents");
    const std::set<std::string> during = Entries();
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during.begin()->rfind(".target.txt.", 0), 0u) << *during.begin();
    file.Write(" data", 5);
    file.Commit();
    EXPECT_EQ(ReadFile(path_), "new data");
    EXPECT_THROW(file.Write("x", 1), std::system_error);
    EXPECT_THROW(file.Commit(), std::system_error);
  }
  EXPECT_EQ(ReadFile(path_), "new data");
  EXPECT_EQ(Entries(), std::set<std::string>{"target.txt"});
}

TEST_F(AtomicFileTest, AbandonedWriteLeavesNoTrace) {
  WriteFile(path_, "old contents");
  {
    AtomicFile file(path_);
    file.Write("partial", 7);
  }
  EXPECT_EQ(ReadFile(path_), "old contents");
  EXPECT_EQ(Entries(), std::set<std::string>{"target.txt"});

  const std::string fresh = Join("fresh.txt");
  {
    AtomicFile file(fresh);
    file.Write("partial", 7);
  }
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(Entries(), std::set<std::string>{"target.txt"});
}

TEST_F(AtomicFileTest, ModesOfNewAndReplacedFiles) {
  const mode_t saved = umask(027);
  Save(Join("new.txt"), "n");
  EXPECT_EQ(umask(saved), mode_t(027));  // left as it was
  EXPECT_EQ(Mode(Join("new.txt")), mode_t(0640));

  WriteFile(path_, "old");
  ASSERT_EQ(chmod(path_.c_str(), 0604), 0);
  Save(path_, "replaced");
  EXPECT_EQ(Mode(path_), mode_t(0604));
  EXPECT_EQ(ReadFile(path_), "replaced");
}

TEST_F(AtomicFileTest, ReadOnlyTargetIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write to any file";
  WriteFile(path_, "keep");
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  try {
    AtomicFile file(path_);
    ADD_FAILURE() << "read-only target accepted";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EACCES);
  }
  EXPECT_EQ(ReadFile(path_), "keep");
  EXPECT_EQ(Entries(), std::set<std::string>{"target.txt"});
}

TEST_F(AtomicFileTest, MissingFolderIsAnError) {
  try {
    AtomicFile file(Join("none/target.txt"));
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
  }
}

TEST_F(AtomicFileTest, SymlinksAreWrittenThrough) {
  fs::create_directory(Join("real"));
  WriteFile(Join("real/target.txt"), "old");
  fs::create_symlink("real/target.txt", Join("link"));
  fs::create_symlink("link", Join("link2"));
  fs::create_symlink("real/future.txt", Join("dangling"));

  Save(Join("link2"), "through two links");
  Save(Join("dangling"), "created");

  EXPECT_TRUE(fs::is_symlink(Join("link")));
  EXPECT_TRUE(fs::is_symlink(Join("link2")));
  EXPECT_TRUE(fs::is_symlink(Join("dangling")));
  EXPECT_EQ(ReadFile(Join("real/target.txt")), "through two links");
  EXPECT_EQ(ReadFile(Join("real/future.txt")), "created");
  EXPECT_EQ(Entries(), (std::set<std::string>{"dangling", "link", "link2", "real"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(Join("real")), {}), 2);
}

// Write failures part way: the old file stays and the temporary file goes.
TEST_F(AtomicFileTest, FileSizeLimitFailsTheWrite) {
  WriteFile(path_, "old contents");
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  small.rlim_cur = 4096;
  auto* old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int error = 0;
  try {
    const std::string big(100000, 'x');
    Save(path_, big);
  } catch (const std::system_error& e) {
    error = e.code().value();
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(ReadFile(path_), "old contents");
  EXPECT_EQ(Entries(), std::set<std::string>{"target.txt"});
}

TEST_F(AtomicFileTest, FullDiskFailsTheWrite) {
  if (mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs: " << strerror(errno);
  }
  mounted_ = true;
  WriteFile(path_, "old contents");
  int error = 0;
  try {
    Save(path_, std::string(1 << 20, 'x'));
  } catch (const std::system_error& e) {
    error = e.code().value();
  }
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(ReadFile(path_), "old contents");
  EXPECT_EQ(Entries(), std::set<std::string>{"target.txt"});
}

}  // namespace
}  // namespace vidrelle
