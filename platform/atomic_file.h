// Writes a file so that it appears whole or not at all: the data goes to a
// temporary file in the same folder, which replaces the target only on Commit.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

namespace vidrelle {

class AtomicFile {
 public:
  // Raises std::system_error when the temporary file cannot be created or an
  // existing target is not writable.
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Raises std::system_error on any failure, short writes included.
  void Write(const void* data, size_t size);
  // Flushes to disk and renames over the target.
  void Commit();

 private:
  std::string path_;
  std::string temp_path_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace vidrelle
