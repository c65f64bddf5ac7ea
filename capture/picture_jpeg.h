// JPEG through libjpeg and its memory destination.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/page_image.h"
#include "capture/row_gate.h"

namespace vidrelle::capture {

// The JPEG quality of the window's pictures, and of the command line's by default.
inline constexpr int kDefaultJpegQuality = 90;

// Baseline JPEG of `quality` (1 to 100; YCbCr, JFIF). Empty for an empty
// image. Raises std::runtime_error when libjpeg refuses, e.g. for sides above
// 65500, and std::bad_alloc when memory runs out.
std::vector<uint8_t> CompressJpeg(const PageImage& image, int quality = kDefaultJpegQuality);
// The same, reading each row only once the gate lets it.
std::vector<uint8_t> CompressJpeg(const PageImage& image, RowGate& gate,
                                  int quality = kDefaultJpegQuality);

}  // namespace vidrelle::capture
