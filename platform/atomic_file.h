// Not g_file_set_contents: it leaves its temporary file behind after a crash.
// Writes a file so that it appears whole or not at all: the data goes to a
// temporary file in the same folder, which replaces the target only on Commit.
// The temporary file has no name until it is complete where the file system
// allows it; elsewhere it has a recognisable name, and such files left by a
// process that died are removed at the next write into the folder.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

#include "platform/byte_output.h"

namespace vidrelle {

// An existing target that is not a regular file (a device, a FIFO, a folder) is
// never replaced. The code is EISDIR for a folder, else EINVAL.
class NotRegularFileError : public std::system_error {
 public:
  NotRegularFileError(int code, const std::string& path)
      : std::system_error(code, std::system_category(), path) {}
};

// An existing target the user may not write to is never replaced either.
class ReadOnlyFileError : public std::system_error {
 public:
  ReadOnlyFileError(int code, const std::string& path)
      : std::system_error(code, std::system_category(), path) {}
};

class AtomicFile : public ByteOutput {
 public:
  // Raises NotRegularFileError, ReadOnlyFileError, or std::system_error when
  // the temporary file cannot be created or the target's disk is read-only.
  explicit AtomicFile(const std::string& path);
  ~AtomicFile() override;  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Raises std::system_error on any failure, short writes included.
  void Write(const void* data, size_t size) override;
  // Flushes to disk and renames over the target.
  void Commit() override;

 private:
  std::string path_;
  std::string temp_path_;  // empty while the temporary file has no name
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace vidrelle
