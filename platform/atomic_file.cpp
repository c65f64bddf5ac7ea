#include "platform/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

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

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(ResolveLinks(path)) {
  // A file the user may not write to is never replaced behind their back.
  if (access(path_.c_str(), F_OK) == 0 && access(path_.c_str(), W_OK) != 0) {
    ThrowErrno(errno, path_);
  }
  std::string name = DirName(path_) + "/." + BaseName(path_) + ".XXXXXX";
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) ThrowErrno(errno, path_);
  temp_path_ = name;
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_path_.empty()) unlink(temp_path_.c_str());
}

void AtomicFile::Write(const void* data, size_t size) {
  if (fd_ < 0) ThrowErrno(EBADF, temp_path_);
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, temp_path_);
    }
    if (written == 0) ThrowErrno(EIO, temp_path_);
    bytes += written;
    size -= size_t(written);
  }
}

void AtomicFile::Commit() {
  if (fd_ < 0) ThrowErrno(EBADF, temp_path_);

  // mkstemp gives 0600; the result should look like a file saved in place.
  struct stat old_st;
  if (stat(path_.c_str(), &old_st) == 0) {
    if (fchmod(fd_, old_st.st_mode & 07777) != 0) ThrowErrno(errno, temp_path_);
    struct stat new_st;
    if (fstat(fd_, &new_st) == 0 &&
        (new_st.st_uid != old_st.st_uid || new_st.st_gid != old_st.st_gid)) {
      // Best effort: only root can give the file back to another owner.
      if (fchown(fd_, old_st.st_uid, old_st.st_gid) == 0) {
        fchmod(fd_, old_st.st_mode & 07777);
      }
    }
  } else if (fchmod(fd_, 0666 & ~CurrentUmask()) != 0) {
    ThrowErrno(errno, temp_path_);
  }

  if (fsync(fd_) != 0) ThrowErrno(errno, temp_path_);
  const int fd = fd_;
  fd_ = -1;  // closed even when close reports an error
  if (close(fd) != 0) ThrowErrno(errno, temp_path_);
  if (rename(temp_path_.c_str(), path_.c_str()) != 0) ThrowErrno(errno, path_);
  committed_ = true;

  // Make the rename itself durable; the data is already safe if this fails.
  const int dir = open(DirName(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

}  // namespace vidrelle
