// WebP through libwebp, its picture and memory writer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/page_image.h"
#include "capture/row_gate.h"

namespace vidrelle::capture {

// WebP stores sides of at most this many pixels.
inline constexpr int kWebpMaxSide = 16383;

// WebP, lossless without a quality, else lossy at that quality (1 to 100).
// Empty for an empty image. Raises std::runtime_error when libwebp refuses,
// e.g. for sides above kWebpMaxSide, and std::bad_alloc when memory runs out.
std::vector<uint8_t> CompressWebp(const PageImage& image, RowGate& gate,
                                  std::optional<int> quality = std::nullopt);

}  // namespace vidrelle::capture
