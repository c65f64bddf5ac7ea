/*
 * Turns a text file into a list of lines and a list of lines back into a file. Reading takes the
 * whole file into memory and then cuts it; saving joins the whole text first and hands it to
 * AtomicFile in one write. System failures come out as one exception type for each direction, with
 * the path and the reason joined in the message.
 */
#include "platform/stringlist.h"

#include <optional>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/read_file.h"

namespace vidrelle {

namespace {

std::string OpenErrorText(const std::string& path, const std::string& reason) {
  return "Cannot open file \"" + path + "\". " + reason;
}

std::string CreateErrorText(const std::string& path, const std::string& reason) {
  return "Cannot create file \"" + path + "\". " + reason;
}

}  // namespace

std::string CreateErrorText(const std::string& path, int error) {
  return CreateErrorText(path, SystemErrorText(error));
}

std::vector<std::string> LoadStringsFromFile(const std::string& path) {
  int error = 0;
  bool not_regular = false;
  std::optional<std::string> read = ReadWholeFile(path, error, &not_regular);
  if (!read) {
    throw EFOpenError(
        OpenErrorText(path, not_regular ? kNotRegularFileText : SystemErrorText(error)),
        not_regular);
  }
  std::string data = std::move(*read);

  // The text ends at the first NUL, as a C string would.
  const size_t nul = data.find('\0');
  if (nul != std::string::npos) data.resize(nul);

  std::vector<std::string> lines;
  size_t start = 0;
  while (start < data.size()) {
    // "a\r\n\nb" gives "a", "" and "b": the CR takes the LF after it along, and the second LF ends
    // an empty line. A break at the very end adds no entry, so "a\r\n" loads as "a" alone.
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
  } catch (const NotRegularFileError&) {
    // Caught ahead of the general case so that the message carries the fixed text on file kinds
    // instead of the system's words for the code.
    throw EFCreateError(CreateErrorText(path, std::string(kNotRegularFileText)));
  } catch (const std::system_error& e) {
    throw EFCreateError(CreateErrorText(path, e.code().value()));
  }
}

}  // namespace vidrelle
