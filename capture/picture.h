// Writing a page picture to a file, as a 24-bit bitmap or a JPEG.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/page_image.h"
#include "platform/atomic_file.h"

namespace vidrelle::capture {

enum class PictureType { Bitmap, Jpeg };

constexpr size_t kBmpHeaderSize = 54;

// File and info headers of a bottom-up 24-bit bitmap without colour table.
// Raises std::length_error when the file size does not fit their 32-bit fields.
std::array<uint8_t, kBmpHeaderSize> BmpHeader(int width, int height);

// The headers, then the image buffer as it is. Nothing at all for an empty image.
void WriteBmp(const PageImage& image, AtomicFile& file);

// Baseline JPEG of quality 90 (YCbCr, JFIF). Empty for an empty image. Raises
// std::runtime_error when libjpeg refuses, e.g. for sides above 65500, and
// std::bad_alloc when memory runs out.
std::vector<uint8_t> CompressJpeg(const PageImage& image);

// Writes the picture so that the file at `path` is either the whole new picture
// or left as it was. The type alone decides the format, not the file name. The
// image is freed as soon as it is no longer needed. Raises on any failure.
void WritePicture(std::unique_ptr<PageImage> image, const std::string& path, PictureType type);

}  // namespace vidrelle::capture
