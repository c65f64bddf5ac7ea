// How an encoder reads the rows of a picture that may still be being made.
#pragma once

#include <stdexcept>

namespace vidrelle::capture {

// Lets an encoder read the rows of a picture that is still being made, from
// the top down.
class RowGate {
 public:
  virtual ~RowGate() = default;
  // Blocks until page rows [0, end) are final. False when the encoder is to stop.
  virtual bool WaitForRows(int end) = 0;
};

// The gate of a finished picture: every row is final.
class AllRows : public RowGate {
 public:
  bool WaitForRows(int) override { return true; }
};

// Raised by an encoder whose gate told it to stop.
class EncodingStopped : public std::runtime_error {
 public:
  EncodingStopped() : std::runtime_error("Encoding stopped") {}
};

}  // namespace vidrelle::capture
