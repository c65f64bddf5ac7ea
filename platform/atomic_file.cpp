#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "platform/read_file.h"

namespace vidrelle {

namespace {

[[noreturn]] void ThrowErrno(int error, const std::string& what) {
  throw std::system_error(error, std::system_category(), what);
}

std::string DirName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a symlink finally points to. A dangling link is followed by hand so
// that writing through it creates its target, as opening it for writing would.
std::string ResolveLinks(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  if (real) return real.get();

  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char target[PATH_MAX];
    const ssize_t length = readlink(current.c_str(), target, sizeof target - 1);
    if (length < 0) ThrowErrno(errno, current);
    std::string next(target, size_t(length));
    current = next.front() == '/' ? next : DirName(current) + "/" + next;
  }
  ThrowErrno(ELOOP, path);
}

// The process umask, read without leaving it changed. /proc avoids the short
// window in which umask(2) would have to set it.
mode_t CurrentUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned int mask = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, status)) {
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        found = true;
        break;
      }
    }
    std::fclose(status);
    if (found) return mode_t(mask);
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// Temporary files with a name are "." + target name + kPartMark + six characters.
constexpr char kPartMark[] = ".vidrelle-part-";
constexpr size_t kPartRandom = 6;

std::string PartName(const std::string& path) {
  static std::mt19937 random{std::random_device{}()};
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = DirName(path) + "/." + BaseName(path) + kPartMark;
  for (size_t i = 0; i < kPartRandom; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

bool IsPartName(const std::string& name) {
  const size_t mark = name.rfind(kPartMark);
  return name.size() > 1 && name[0] == '.' && mark != std::string::npos && mark > 0 &&
         name.size() == mark + std::strlen(kPartMark) + kPartRandom;
}

// A writer holds an exclusive lock on its named temporary file for its whole
// life, so a file that can be locked belongs to a process that has ended.
void RemoveLeftovers(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsPartName(name)) continue;
    const int fd = openat(dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(dirfd(dir), name.c_str(), 0);
    }
    close(fd);
  }
  closedir(dir);
}

// A named temporary file, locked, that no cleanup has removed in between.
int CreateNamedPart(const std::string& path, std::string& name) {
  for (int tries = 0; tries < 100; ++tries) {
    name = PartName(path);
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    struct stat st;
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    close(fd);
    unlink(name.c_str());
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(ResolveLinks(path)) {
  struct stat st;
  if (stat(path_.c_str(), &st) == 0 && NotRegularFileCode(st.st_mode) != 0) {
    throw NotRegularFileError(NotRegularFileCode(st.st_mode), path_);
  }
  // A file the user may not write to is never replaced behind their back.
  if (access(path_.c_str(), F_OK) == 0 && access(path_.c_str(), W_OK) != 0) {
    if (errno == EACCES || errno == EPERM) throw ReadOnlyFileError(errno, path_);
    ThrowErrno(errno, path_);
  }
  const std::string folder = DirName(path_);
  RemoveLeftovers(folder);
  fd_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    flock(fd_, LOCK_EX);  // guards the name it gets on Commit
    return;
  }
  fd_ = CreateNamedPart(path_, temp_path_);
  if (fd_ < 0) {
    temp_path_.clear();
    ThrowErrno(errno, path_);
  }
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_path_.empty()) unlink(temp_path_.c_str());
}

void AtomicFile::Write(const void* data, size_t size) {
  if (fd_ < 0) ThrowErrno(EBADF, path_);
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, path_);
    }
    if (written == 0) ThrowErrno(EIO, path_);
    bytes += written;
    size -= size_t(written);
  }
}

void AtomicFile::Commit() {
  if (fd_ < 0) ThrowErrno(EBADF, path_);

  // mkstemp gives 0600; the result should look like a file saved in place.
  struct stat old_st;
  if (stat(path_.c_str(), &old_st) == 0) {
    if (fchmod(fd_, old_st.st_mode & 07777) != 0) ThrowErrno(errno, path_);
    struct stat new_st;
    if (fstat(fd_, &new_st) == 0 &&
        (new_st.st_uid != old_st.st_uid || new_st.st_gid != old_st.st_gid)) {
      // Best effort: only root can give the file back to another owner.
      if (fchown(fd_, old_st.st_uid, old_st.st_gid) == 0) {
        fchmod(fd_, old_st.st_mode & 07777);
      }
    }
  } else if (fchmod(fd_, 0666 & ~CurrentUmask()) != 0) {
    ThrowErrno(errno, path_);
  }

  if (fsync(fd_) != 0) ThrowErrno(errno, path_);
  if (temp_path_.empty()) {
    // The complete file gets a name only now, beside the target, and at once
    // takes the target's place.
    const std::string fd_path = "/proc/self/fd/" + std::to_string(fd_);
    for (int tries = 0;; ++tries) {
      std::string name = PartName(path_);
      if (linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp_path_ = name;
        break;
      }
      if (errno != EEXIST || tries == 100) ThrowErrno(errno, path_);
    }
  }
  // Renamed while still locked, so no cleanup can take it; the data is on disk
  // already, so closing cannot lose it.
  if (rename(temp_path_.c_str(), path_.c_str()) != 0) ThrowErrno(errno, path_);
  close(fd_);
  fd_ = -1;
  committed_ = true;

  // Make the rename itself durable; the data is already safe if this fails.
  const int dir = open(DirName(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

}  // namespace vidrelle
