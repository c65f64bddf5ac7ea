#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vidrelle {

int NotRegularFileCode(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  return S_ISDIR(mode) ? EISDIR : EINVAL;
}

std::optional<std::string> ReadWholeFile(const std::string& path, int& error, bool* not_regular) {
  error = 0;
  if (not_regular) *not_regular = false;
  struct stat st;
  // A device is not even opened: opening some has effects of its own, and a
  // socket cannot be opened at all.
  if (stat(path.c_str(), &st) == 0 && (error = NotRegularFileCode(st.st_mode)) != 0) {
    if (not_regular) *not_regular = true;
    return std::nullopt;
  }
  // Not blocking: a FIFO put in place meanwhile would wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if ((error = NotRegularFileCode(st.st_mode)) != 0 && not_regular) {
    *not_regular = true;
  }
  if (error != 0) {
    close(fd);
    return std::nullopt;
  }
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    data.append(buffer, size_t(got));
  }
  close(fd);
  return data;
}

}  // namespace vidrelle
