// Writing a page picture to a file, as a 24-bit bitmap, a JPEG or a PNG.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/page_image.h"
#include "platform/atomic_file.h"

namespace vidrelle::capture {

enum class PictureType { Bitmap, Jpeg, Png };

constexpr size_t kBmpHeaderSize = 54;
// The headers store the file's size in 32 bits.
constexpr uint64_t kBmpMaxFileSize = 0xFFFFFFFFu;

// File and info headers of a bottom-up 24-bit bitmap without colour table.
// Raises std::length_error when the file size does not fit their 32-bit fields.
std::array<uint8_t, kBmpHeaderSize> BmpHeader(int width, int height);

// The headers, then the image buffer as it is. Nothing at all for an empty image.
void WriteBmp(const PageImage& image, AtomicFile& file);

// Lets an encoder read the rows of a picture that is still being made, from
// the top down.
class RowGate {
 public:
  virtual ~RowGate() = default;
  // Blocks until page rows [0, end) are final. False when the encoder is to stop.
  virtual bool WaitForRows(int end) = 0;
};

// Raised by an encoder whose gate told it to stop.
class EncodingStopped : public std::runtime_error {
 public:
  EncodingStopped() : std::runtime_error("Encoding stopped") {}
};

// Baseline JPEG of quality 90 (YCbCr, JFIF). Empty for an empty image. Raises
// std::runtime_error when libjpeg refuses, e.g. for sides above 65500, and
// std::bad_alloc when memory runs out.
std::vector<uint8_t> CompressJpeg(const PageImage& image);
// The same, reading each row only once the gate lets it.
std::vector<uint8_t> CompressJpeg(const PageImage& image, RowGate& gate);

// Turns a picture into the bytes of a file. An encoder reads rows from the top
// down, each once the gate lets it.
using Encoder = std::vector<uint8_t> (*)(const PageImage& image, RowGate& gate);
// nullptr for the bitmap, which is written straight from the image.
Encoder EncoderFor(PictureType type);

// Replaces the file at `path` with `bytes` (no bytes: an empty file), whole or not at all.
void WriteWholeFile(const std::vector<uint8_t>& bytes, const std::string& path);

// zlib settings of the PNG writer. A page picture can run to a hundred thousand
// rows, mostly of flat colour: the settings must keep the save of such a page
// about as quick as writing its bitmap, and row filters at fast levels cost
// time without making these pictures smaller. bench/picture_bench compares them.
struct PngCompression {
  int level = 2;       // zlib level, 0 to 9
  int filters = 0x08;  // libpng's filter mask: PNG_FILTER_NONE
  int strategy = 0;    // zlib strategy: Z_DEFAULT_STRATEGY
};

// 8-bit RGB PNG, not interlaced, streamed row by row into the file. Nothing at
// all for an empty image, as the other types. Raises std::runtime_error when
// libpng refuses and passes on the file's own errors.
void WritePng(const PageImage& image, AtomicFile& file, const PngCompression& compression = {});

// The type a file name asks for by its extension (.bmp, .jpg, .jpeg, .png, in
// any case), or nothing for any other name.
std::optional<PictureType> PictureTypeOfName(const std::string& path);

// Raises SaveError for a picture of that size the type cannot hold: a JPEG side
// over 65500 pixels (TooLargeForJpeg), a bitmap file over its 32-bit size
// field (TooLargeForBmp). PNG holds any side an int can give.
void CheckFitsType(int width, int height, PictureType type);

// Writes the picture so that the file at `path` is either the whole new picture
// or left as it was. The type alone decides the format, not the file name. The
// image is freed as soon as it is no longer needed. Raises on any failure.
void WritePicture(std::unique_ptr<PageImage> image, const std::string& path, PictureType type);

}  // namespace vidrelle::capture
