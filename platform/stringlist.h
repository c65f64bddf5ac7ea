// The address history file: one entry per line.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace vidrelle {

// "Cannot open file "%s". %s"
class EFOpenError : public std::runtime_error {
 public:
  explicit EFOpenError(const std::string& message, bool not_regular_file = false)
      : std::runtime_error(message), not_regular_file(not_regular_file) {}
  // A device, a pipe or a folder is where the file should be.
  bool not_regular_file;
};

// "Cannot create file "%s". %s"
class EFCreateError : public std::runtime_error {
 public:
  explicit EFCreateError(const std::string& message) : std::runtime_error(message) {}
};

// The text of EFCreateError for `path` and the system's error number. The
// frames are the platform's; the reasons are told in the user's language.
std::string CreateErrorText(const std::string& path, int error);

// Lines end at CR LF, CR or LF; a NUL byte ends the reading; no BOM handling.
std::vector<std::string> LoadStringsFromFile(const std::string& path);
// Every entry followed by CR LF; written atomically.
void SaveStringsToFile(const std::string& path, const std::vector<std::string>& lines);

}  // namespace vidrelle
