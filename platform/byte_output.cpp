#include "platform/byte_output.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vidrelle {

void DescriptorOutput::Write(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd_, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::system_category(), "write");
    }
    bytes += n;
    size -= size_t(n);
  }
}

void DescriptorOutput::Commit() {
  // A pipe or terminal has nothing to sync (EINVAL); a file on a full disk may.
  if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    throw std::system_error(errno, std::system_category(), "fsync");
  }
}

}  // namespace vidrelle
