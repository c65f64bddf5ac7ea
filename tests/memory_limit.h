// A limit on the memory page images may take, in place of what the system can
// give, for as long as it lives: tests never take a buffer too large for the
// machine to find out whether it is refused.
#pragma once

#include <cstdint>

#include "capture/page_image.h"

namespace vidrelle::testing {

class MemoryLimit {
 public:
  explicit MemoryLimit(uint64_t bytes) {
    capture::SetAvailableMemoryProbe([bytes] { return std::optional<uint64_t>(bytes); });
  }
  ~MemoryLimit() { capture::SetAvailableMemoryProbe({}); }
  MemoryLimit(const MemoryLimit&) = delete;
  MemoryLimit& operator=(const MemoryLimit&) = delete;
};

}  // namespace vidrelle::testing
