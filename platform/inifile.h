// Not GKeyFile: it matches names case-sensitively and rejects a whole file for one stray line.
// The settings file. Every call reads or rewrites the file itself; nothing is
// cached, so two running copies see each other's writes.
#pragma once

#include <stdexcept>
#include <string>

namespace vidrelle {

// "Unable to write to %s"
class EIniFileException : public std::runtime_error {
 public:
  explicit EIniFileException(const std::string& message) : std::runtime_error(message) {}
};

class IniFile {
 public:
  explicit IniFile(std::string path);
  const std::string& FileName() const { return path_; }

  // At most 2047 characters; the default when the file, section or key is missing.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& fallback) const;
  // Read as ParseInt reads it ("$" and "0x" mark hexadecimal); anything unusable
  // gives the default.
  int ReadInteger(const std::string& section, const std::string& key, int fallback) const;
  // Rewrites the file atomically. Raises EIniFileException.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);

 private:
  std::string path_;
};

}  // namespace vidrelle
