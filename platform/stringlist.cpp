#include "platform/stringlist.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"

namespace vidrelle {

namespace {

std::string OpenErrorText(const std::string& path, int error) {
  return "Cannot open file \"" + path + "\". " + std::strerror(error);
}

}  // namespace

std::vector<std::string> LoadStringsFromFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError(OpenErrorText(path, errno));
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      throw EFOpenError(OpenErrorText(path, error));
    }
    if (got == 0) break;
    data.append(buffer, size_t(got));
  }
  close(fd);

  // The text ends at the first NUL, as a C string would.
  const size_t nul = data.find('\0');
  if (nul != std::string::npos) data.resize(nul);

  std::vector<std::string> lines;
  size_t start = 0;
  while (start < data.size()) {
    const size_t end = data.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(data.substr(start));
      break;
    }
    lines.push_back(data.substr(start, end - start));
    start = end + 1;
    if (data[end] == '\r' && start < data.size() && data[start] == '\n') ++start;
  }
  return lines;
}

void SaveStringsToFile(const std::string& path, const std::vector<std::string>& lines) {
  std::string data;
  for (const std::string& line : lines) {
    data += line;
    data += "\r\n";
  }
  try {
    AtomicFile file(path);
    file.Write(data.data(), data.size());
    file.Commit();
  } catch (const std::system_error& e) {
    throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(e.code().value()));
  }
}

}  // namespace vidrelle
