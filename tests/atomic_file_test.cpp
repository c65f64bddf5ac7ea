/*
 * Runs AtomicFile on real files and looks at what is on disk afterwards: the target's content and
 * mode, and the names in its folder. Most tests put an old target in place, then commit, abandon
 * or break a write, and expect either the old content or the new, whole, with no extra names. The
 * umask, the file size limit and the signal handling belong to the whole process, so the tests
 * that change them put them back.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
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
    // Detaching works even while something still uses the mount. The flag is set only after a
    // mount succeeded, so the other tests skip this.
    if (mounted_) umount2(path().c_str(), MNT_DETACH);
  }

  static mode_t Mode(const std::string& path) {
    struct stat st;
    // A missing file gives 0, which differs from the modes expected below. The mask strips the
    // file type and keeps the permission, set-id and sticky bits.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  static void Save(const std::string& path, const std::string& data) {
    AtomicFile file(path);
    file.Write(data.data(), data.size());
    file.Commit();
  }

  // The name a temporary file gets where the file system has no unnamed files.
  static bool IsPartName(const std::string& name, const std::string& target) {
    // For "target.txt" this is ".target.txt.vidrelle-part-" and six more characters; which six is
    // not checked.
    const std::string prefix = "." + target + ".vidrelle-part-";
    return name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 6;
  }

  const std::string path_ = Join("target.txt");
  bool mounted_ = false;
};

TEST_F(AtomicFileTest, CommitReplacesOnlyAtTheEnd) {
  WriteFile(path_, "old contents");
  {
    AtomicFile file(path_);
    file.Write("new", 3);
    // The data goes to a file without a name (or a hidden one where the file
    // system has none) beside the target until the commit.
    EXPECT_EQ(ReadFile(path_), "old contents");
    const std::set<std::string> during = Entries();
    ASSERT_TRUE(during.count("target.txt"));
    ASSERT_LE(during.size(), 2u);
    // A hidden temporary file sorts first, as "." comes before "t", so begin() is that file and
    // not the target.
    if (during.size() == 2) {
      EXPECT_TRUE(IsPartName(*during.begin(), "target.txt"));
    }
    file.Write(" data", 5);
    file.Commit();
    EXPECT_EQ(ReadFile(path_), "new data");
    // A committed file is spent: both calls must throw, and neither they nor the destructor may
    // disturb the content checked after the block.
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

  // Without an earlier target, an abandoned write must not leave even an empty file under the
  // name.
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
  // umask returns the mask it replaces, so one call both restores the old mask and shows what Save
  // left. With 027 in force, 0666 comes down to 0640.
  EXPECT_EQ(umask(saved), mode_t(027));  // left as it was
  EXPECT_EQ(Mode(Join("new.txt")), mode_t(0640));

  WriteFile(path_, "old");
  // A new file under the common mask 022 would get 0644, so 0604 after the save shows that the
  // mode came from the replaced file.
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
    // The constructor itself must refuse. Renaming over a file needs write permission on the
    // folder only, so the file's own mode would not stop a replacement by itself.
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
  // Points to a file that does not exist yet: saving through it must create real/future.txt and
  // keep the link.
  fs::create_symlink("real/future.txt", Join("dangling"));

  Save(Join("link2"), "through two links");
  Save(Join("dangling"), "created");

  EXPECT_TRUE(fs::is_symlink(Join("link")));
  EXPECT_TRUE(fs::is_symlink(Join("link2")));
  EXPECT_TRUE(fs::is_symlink(Join("dangling")));
  EXPECT_EQ(ReadFile(Join("real/target.txt")), "through two links");
  EXPECT_EQ(ReadFile(Join("real/future.txt")), "created");
  EXPECT_EQ(Entries(), (std::set<std::string>{"dangling", "link", "link2", "real"}));
  // The two are target.txt and future.txt, so no temporary file stayed in the folder the links
  // lead to.
  EXPECT_EQ(std::distance(fs::directory_iterator(Join("real")), {}), 2);
}

// Write failures part way: the old file stays and the temporary file goes.
TEST_F(AtomicFileTest, FileSizeLimitFailsTheWrite) {
  WriteFile(path_, "old contents");
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit is lowered, so the old value can be set again without privileges.
  small.rlim_cur = 4096;
  // Passing the limit raises SIGXFSZ, which ends the process by default; once it is ignored, the
  // write fails with EFBIG instead.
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
  // Written after the mount, since the mount hides what the folder held before. The save of 1 MiB
  // is 16 times the size of the file system, so it cannot fit.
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

// What is not a regular file (or a link to one) is refused and left as it was:
// saving a picture as /dev/null must not replace the device.
TEST_F(AtomicFileTest, NonRegularTargetsAreRefusedAndLeftAlone) {
  ASSERT_EQ(mkfifo(Join("fifo").c_str(), 0600), 0);
  fs::create_directory(Join("folder"));
  fs::create_symlink("fifo", Join("link-to-fifo"));
  // Device 1, 3 is the null device on Linux. Making a node takes privileges, so the two cases that
  // need it are passed over when this fails.
  const bool device = mknod(Join("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (device) fs::create_symlink("null", Join("link-to-null"));
  const std::set<std::string> before = Entries();

  const struct {
    const char* name;
    int code;
    fs::file_type kind;
  } cases[] = {
      {"fifo", EINVAL, fs::file_type::fifo},
      {"link-to-fifo", EINVAL, fs::file_type::fifo},
      {"folder", EISDIR, fs::file_type::directory},
      {"null", EINVAL, fs::file_type::character},
      {"link-to-null", EINVAL, fs::file_type::character},
  };
  for (const auto& c : cases) {
    // status follows links, so a missing node and a missing link to it both read as not_found.
    if (!device && fs::status(Join(c.name)).type() == fs::file_type::not_found) continue;
    try {
      // The fifo has no reader, and a plain blocking open for writing would wait for one, so the
      // refusal has to come without such an open.
      Save(Join(c.name), "picture");
      ADD_FAILURE() << c.name << " replaced";
    } catch (const NotRegularFileError& e) {
      EXPECT_EQ(e.code().value(), c.code) << c.name;
    }
    EXPECT_EQ(fs::status(Join(c.name)).type(), c.kind) << c.name;
  }
  EXPECT_EQ(Entries(), before);
}

// A process killed while it writes leaves nothing behind, at the latest after
// the next write into the folder.
TEST_F(AtomicFileTest, KilledWriterLeavesNothing) {
  WriteFile(path_, "old contents");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child stops in pause with its data written and not committed. SIGKILL cannot be caught,
    // so no destructor gets to clean up.
    AtomicFile file(path_);
    const std::string data(1 << 20, 'x');
    file.Write(data.data(), data.size());
    if (write(ready[1], "w", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char byte = 0;
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  kill(child, SIGKILL);
  // Once the child is reaped, its descriptors are closed and its locks released, so the next save
  // finds a writer that has gone.
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(ReadFile(path_), "old contents");
  // An unnamed file vanishes with its last descriptor; a named one may still be here, until the
  // save below.
  for (const std::string& name : Entries()) {
    if (name != "target.txt") {
      EXPECT_TRUE(IsPartName(name, "target.txt")) << name;
    }
  }

  // Saving under another name shows that the clean-up covers the folder, not just leftovers of the
  // same target.
  Save(Join("other.txt"), "next save");
  EXPECT_EQ(Entries(), (std::set<std::string>{"other.txt", "target.txt"}));
}

// Named temporary files are removed by the next write into the folder only
// when their writer has gone (it holds a lock), and nothing else is touched.
TEST_F(AtomicFileTest, NextWriteRemovesOnlyAbandonedTemporaryFiles) {
  const std::string abandoned = ".picture.bmp.vidrelle-part-Ab12Cd";
  const std::string in_use = ".picture.jpg.vidrelle-part-Zz99yY";
  // Near misses that must stay: a tail of seven characters, a name without the marker, one without
  // the leading dot, and a plain file.
  const std::string others[] = {".picture.bmp.vidrelle-part-toolong", ".picture.bmp.x1y2z3",
                                "picture.bmp.vidrelle-part-Ab12Cd", "notes.txt"};
  for (const auto& name : {abandoned, in_use}) WriteFile(Join(name), "partial");
  for (const auto& name : others) WriteFile(Join(name), "keep");
  const int held = open(Join(in_use).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A flock lock belongs to the open file, not to the process, so this descriptor stands for
  // another writer without a fork. It is held until Save has returned.
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  Save(path_, "saved");
  close(held);

  // Everything is expected to stay except the abandoned file, with the new target added.
  std::set<std::string> expected(std::begin(others), std::end(others));
  expected.insert({in_use, "target.txt"});
  EXPECT_EQ(Entries(), expected);
}

}  // namespace
}  // namespace vidrelle
