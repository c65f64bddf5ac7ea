// Where written bytes go: a file replaced whole, or a stream as they come.
#pragma once

#include <cstddef>

namespace vidrelle {

class ByteOutput {
 public:
  virtual ~ByteOutput() = default;
  // Raises std::system_error on any failure, short writes included.
  virtual void Write(const void* data, size_t size) = 0;
  // Makes what was written final.
  virtual void Commit() = 0;
};

// Writes to an open descriptor that it does not own, such as standard output.
// A stream cannot be taken back: what was written before a failure stays.
class DescriptorOutput : public ByteOutput {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}
  // Retries interrupted and partial writes; a closed pipe raises EPIPE
  // provided SIGPIPE is ignored.
  void Write(const void* data, size_t size) override;
  // Nothing is buffered here; raises when the stream reports a delayed error.
  void Commit() override;

 private:
  int fd_;
};

}  // namespace vidrelle
