// Writing a page picture to a file, as a 24-bit bitmap, a JPEG, a PNG or a WebP.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/page_image.h"
#include "capture/row_gate.h"
#include "platform/atomic_file.h"
#include "platform/byte_output.h"

namespace vidrelle::capture {

enum class PictureType { Bitmap, Jpeg, Png, Webp };

// A type and its settings.
struct PictureFormat {
  PictureFormat(PictureType type = PictureType::Png) : type(type) {}
  PictureFormat(PictureType type, std::optional<int> quality) : type(type), quality(quality) {}
  PictureType type;
  // 1 to 100. JPEG: kDefaultJpegQuality when none. WebP: lossy at this
  // quality, lossless when none.
  std::optional<int> quality;
};

// What a save wrote: the picture's size and the bytes of the file.
struct SavedPicture {
  int width = 0;
  int height = 0;
  uint64_t bytes = 0;
};

constexpr size_t kBmpHeaderSize = 54;
// The headers store the file's size in 32 bits.
constexpr uint64_t kBmpMaxFileSize = 0xFFFFFFFFu;

// File and info headers of a bottom-up 24-bit bitmap without colour table.
// Raises std::length_error when the file size does not fit their 32-bit fields.
std::array<uint8_t, kBmpHeaderSize> BmpHeader(int width, int height);

// The headers, then the image buffer as it is. Nothing at all for an empty image.
void WriteBmp(const PageImage& image, ByteOutput& file);

// Turns a picture into the bytes of a file. An encoder reads rows from the top
// down, each once the gate lets it.
using Encoder = std::function<std::vector<uint8_t>(const PageImage& image, RowGate& gate)>;
// Empty for the bitmap and the PNG, which are written straight from the image.
Encoder EncoderFor(const PictureFormat& format);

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
void WritePng(const PageImage& image, ByteOutput& file, const PngCompression& compression = {});

// The type a file name asks for by its extension (.bmp, .jpg, .jpeg, .png,
// .webp, in any case), or nothing for any other name.
std::optional<PictureType> PictureTypeOfName(const std::string& path);

// Raises SaveError for a picture of that size the type cannot hold: a JPEG side
// over 65500 pixels (TooLargeForJpeg), a WebP side over kWebpMaxSide
// (TooLargeForWebp), a bitmap file over its 32-bit size field (TooLargeForBmp).
// PNG holds any side an int can give.
void CheckFitsType(int width, int height, PictureType type);

// Where a picture goes: the file at `path`, replaced whole or not at all, or,
// with a descriptor, that stream (standard output) as the bytes come.
struct PictureTarget {
  PictureTarget(const std::string& path) : path(path) {}
  PictureTarget(const char* path) : path(path) {}
  static PictureTarget Stream(int fd, const std::string& name) {
    PictureTarget target(name);
    target.fd = fd;
    return target;
  }
  std::string path;  // for a stream, its name in messages
  int fd = -1;
};

// Opens the target for writing: an AtomicFile, or the stream.
std::unique_ptr<ByteOutput> OpenTarget(const PictureTarget& target);

// Writes `bytes` to the target and commits it.
void WriteWhole(const std::vector<uint8_t>& bytes, const PictureTarget& target);

// Writes the picture so that the file at `path` is either the whole new picture
// or left as it was. The format alone decides the type, not the file name. The
// image is freed as soon as it is no longer needed. Raises on any failure.
SavedPicture WritePicture(std::unique_ptr<PageImage> image, const PictureTarget& target,
                          const PictureFormat& format);

}  // namespace vidrelle::capture
