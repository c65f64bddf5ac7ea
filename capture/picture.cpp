/*
 * Turns a page image into picture bytes and puts them into a descriptor or a file. WritePicture
 * checks the format's size limits, then goes one of two ways: a format with an encoder is
 * compressed whole in memory and written at once, while PNG and bitmap are streamed from the
 * image. Both ways commit the output after the last write. The libpng callbacks share one PngJob,
 * which carries the output in and a failure back to WritePng.
 */
#include "capture/picture.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include "capture/picture_jpeg.h"
#include "capture/picture_webp.h"
#include "capture/save_error.h"
#include "platform/ascii.h"

namespace vidrelle::capture {

namespace {

// Stores the low byte first whatever the processor's own order, as bitmap fields need: 0x1234
// becomes 34 12.
void PutU16(uint8_t* p, uint32_t value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
}

void PutU32(uint8_t* p, uint32_t value) {
  PutU16(p, value & 0xFFFF);
  PutU16(p + 2, value >> 16);
}

// libpng leaves its errors by longjmp: no C++ object lives between setjmp and
// the libpng calls.
struct PngJob {
  ByteOutput* file;
  std::exception_ptr write_error;  // the file's own failure, passed on as it was
  char message[256];
  // Null selects RGB rows straight from the image. The buffer belongs to WritePng, outside the
  // frames a longjmp skips, so it is still freed after an error.
  uint8_t* alpha_row;  // a row of four bytes a pixel, for an image with alpha
};

// Row y of an image with alpha as blue, green, red, alpha bytes.
void InterleaveAlpha(const PageImage& image, int y, uint8_t* row) {
  const uint8_t* colour = image.Row(y);
  const uint8_t* alpha = image.AlphaRow(y);
  for (int x = 0; x < image.width(); ++x, colour += 3, row += 4) {
    std::memcpy(row, colour, 3);
    row[3] = alpha[x];
  }
}

// libpng requires that its error handler not return. The text is copied into the job, cut to 255
// characters, because the original may not outlive the jump.
void PngErrorExit(png_structp png, png_const_charp message) {
  PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof(job->message), "%s", message ? message : "");
  png_longjmp(png, 1);
}

// Given to libpng so that warnings are dropped; its default handler would print them.
void PngWarning(png_structp, png_const_charp) {}

// An exception must not unwind through libpng's C frames. It is kept in the job instead, and
// png_error then leads through PngErrorExit to the setjmp in RunPngWrite.
void PngWriteData(png_structp png, png_bytep data, png_size_t length) {
  PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
  bool written = true;
  try {
    job->file->Write(data, length);
  } catch (...) {
    job->write_error = std::current_exception();
    written = false;
  }
  // Outside the catch block: png_error does not return.
  if (!written) png_error(png, "write failed");
}

// Does nothing, but has to be passed: in place of a null one libpng would use its own flush, which
// takes the job pointer for a FILE.
void PngFlush(png_structp) {}

bool RunPngWrite(PngJob* job, const PageImage* image, const PngCompression* compression) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, PngErrorExit, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // A libpng error in the calls below returns here with a non-zero value. Neither png nor info
  // changes between setjmp and such a jump, so both still hold what has to be destroyed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, job, PngWriteData, PngFlush);
  // Pages may be taller than libpng's default limit of a million rows.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // Has to follow the limits above, since libpng checks the size against them here.
  png_set_IHDR(png, info, png_uint_32(image->width()), png_uint_32(image->height()), 8,
               job->alpha_row ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, compression->level);
  png_set_compression_strategy(png, compression->strategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, compression->filters);
  // Large IDAT chunks: fewer calls into the file.
  png_set_compression_buffer_size(png, 1 << 18);
  png_write_info(png, info);
  png_set_bgr(png);  // the image's byte order, swapped by libpng row by row
  // PNG takes the top row first, so Row(y) walks the bottom-up buffer from its end to its start.
  for (int y = 0; y < image->height(); ++y) {
    if (job->alpha_row) {
      InterleaveAlpha(*image, y, job->alpha_row);
      png_write_row(png, job->alpha_row);
    } else {
      png_write_row(png, image->Row(y));
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Counts what goes through it, for the size of a streamed picture.
class CountingOutput : public ByteOutput {
 public:
  explicit CountingOutput(ByteOutput& output) : output_(output) {}
  void Write(const void* data, size_t size) override {
    // Counted after the write, so a write that raises adds nothing.
    output_.Write(data, size);
    count_ += size;
  }
  void Commit() override { output_.Commit(); }
  uint64_t count() const { return count_; }

 private:
  ByteOutput& output_;
  uint64_t count_ = 0;
};

}  // namespace

// Our own: a bitmap is 54 bytes of header before the image's own buffer, which
// a library would copy for nothing.
std::array<uint8_t, kBmpHeaderSize> BmpHeader(int width, int height) {
  if (width < 0 || height < 0) throw std::invalid_argument("Negative picture size");
  const uint64_t row_bytes = PageImage::RowBytes(width);
  // Cannot wrap: at most about 6.4e9 bytes a row times 2.1e9 rows, below 2^64.
  const uint64_t image_size = row_bytes * uint64_t(height);
  if (kBmpHeaderSize + image_size > kBmpMaxFileSize) {
    throw std::length_error("The picture is too large for a bitmap file");
  }
  std::array<uint8_t, kBmpHeaderSize> header{};
  uint8_t* p = header.data();
  p[0] = 'B';
  p[1] = 'M';
  // A 10 x 2 picture has rows of 30 bytes padded to 32, so 64 bytes of pixels and a file of 118.
  PutU32(p + 2, uint32_t(kBmpHeaderSize + image_size));
  PutU32(p + 10, uint32_t(kBmpHeaderSize));  // the reserved words stay 0
  PutU32(p + 14, 40);
  PutU32(p + 18, uint32_t(width));
  PutU32(p + 22, uint32_t(height));  // positive: bottom row first
  PutU16(p + 26, 1);
  PutU16(p + 28, 24);
  PutU32(p + 34, uint32_t(image_size));  // compression, resolutions, colours stay 0
  return header;
}

// The buffer already has a bitmap's row order, padding and byte order, so it goes out in one
// write. A picture without pixels gets no header either.
void WriteBmp(const PageImage& image, ByteOutput& file) {
  if (image.width() == 0 || image.height() == 0) return;
  const std::array<uint8_t, kBmpHeaderSize> header = BmpHeader(image.width(), image.height());
  file.Write(header.data(), header.size());
  file.Write(image.data(), image.size_bytes());
}

// An empty function tells WritePicture to stream the format. The lambdas hold their own copy of
// the quality, so they do not depend on `format` staying alive. A missing quality becomes the
// default for JPEG but is passed on as missing for WebP.
Encoder EncoderFor(const PictureFormat& format) {
  const std::optional<int> quality = format.quality;
  switch (format.type) {
    case PictureType::Jpeg:
      return [quality](const PageImage& image, RowGate& gate) {
        return CompressJpeg(image, gate, quality.value_or(kDefaultJpegQuality));
      };
    case PictureType::Webp:
      return [quality](const PageImage& image, RowGate& gate) {
        return CompressWebp(image, gate, quality);
      };
    case PictureType::Bitmap:
    case PictureType::Png:  // streamed into the file by WritePng
      break;
  }
  return {};
}

// A descriptor of 0 or more wins over the path, which is then ignored.
std::unique_ptr<ByteOutput> OpenTarget(const PictureTarget& target) {
  if (target.fd >= 0) return std::make_unique<DescriptorOutput>(target.fd);
  return std::make_unique<AtomicFile>(target.path);
}

void WriteWhole(const std::vector<uint8_t>& bytes, const PictureTarget& target) {
  const std::unique_ptr<ByteOutput> output = OpenTarget(target);
  if (!bytes.empty()) output->Write(bytes.data(), bytes.size());
  output->Commit();
}

void WritePng(const PageImage& image, ByteOutput& file, const PngCompression& compression) {
  if (image.width() == 0 || image.height() == 0) return;
  std::vector<uint8_t> alpha_row(image.has_alpha() ? size_t(image.width()) * 4 : 0);
  PngJob job{&file, nullptr, {}, image.has_alpha() ? alpha_row.data() : nullptr};
  if (RunPngWrite(&job, &image, &compression)) return;
  // Comes first because a failed write also leaves a libpng message, and the caller should get the
  // output's own exception rather than that text.
  if (job.write_error) std::rethrow_exception(job.write_error);
  // libpng tells of a failed allocation just in its message, so the wording is what separates it
  // from other errors.
  if (AsciiLower(job.message).find("memory") != std::string::npos) throw std::bad_alloc();
  throw std::runtime_error(std::string("PNG compression failed: ") + job.message);
}

std::optional<PictureType> PictureTypeOfName(const std::string& path) {
  static const std::pair<const char*, PictureType> kExtensions[] = {
      {".bmp", PictureType::Bitmap}, {".jpg", PictureType::Jpeg},  {".jpeg", PictureType::Jpeg},
      {".png", PictureType::Png},    {".webp", PictureType::Webp},
  };
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0: the whole path is the name.
  const std::string name = AsciiLower(path.substr(path.rfind('/') + 1));
  for (const auto& [extension, type] : kExtensions) {
    const size_t length = std::strlen(extension);
    // The name must be longer than the extension: "b.JPG" is a JPEG, but a file called just ".png"
    // has no type.
    if (name.size() > length && name.compare(name.size() - length, length, extension) == 0) {
      return type;
    }
  }
  return std::nullopt;
}

void CheckFitsType(int width, int height, PictureType type) {
  if (type == PictureType::Jpeg && (width > kJpegMaxSide || height > kJpegMaxSide)) {
    throw SaveError::ForPage(SaveError::Kind::TooLargeForJpeg, width, height);
  }
  if (type == PictureType::Webp && (width > kWebpMaxSide || height > kWebpMaxSide)) {
    throw SaveError::ForPage(SaveError::Kind::TooLargeForWebp, width, height);
  }
  // The same limit as in BmpHeader, but raised before the target is opened and with the page's
  // size. A picture without pixels passes, as WriteBmp writes nothing for it.
  if (type == PictureType::Bitmap && width > 0 && height > 0 &&
      PageImage::SizeBytes(width, height) > kBmpMaxFileSize - kBmpHeaderSize) {
    throw SaveError::ForPage(SaveError::Kind::TooLargeForBmp, width, height);
  }
}

SavedPicture WritePicture(std::unique_ptr<PageImage> image, const PictureTarget& target,
                          const PictureFormat& format) {
  if (!image) throw std::invalid_argument("No picture to write");
  CheckFitsType(image->width(), image->height(), format.type);
  // The size is taken now because the image is gone by the time the encoded way returns.
  SavedPicture saved{image->width(), image->height(), 0};
  if (const Encoder encode = EncoderFor(format)) {
    // Encoded in full before the file is touched: a failure leaves it as it was.
    AllRows gate;
    std::vector<uint8_t> bytes;
    try {
      bytes = encode(*image, gate);
    } catch (const std::bad_alloc&) {
      throw SaveError::ForPage(SaveError::Kind::OutOfMemory, image->width(), image->height());
    }
    // Frees the pixels before the write, so that they are not held in memory beside the encoded
    // bytes while the output is written.
    image.reset();
    WriteWhole(bytes, target);
    saved.bytes = bytes.size();
    return saved;
  }
  const std::unique_ptr<ByteOutput> output = OpenTarget(target);
  CountingOutput file(*output);
  if (format.type == PictureType::Png) {
    WritePng(*image, file);
  } else {
    WriteBmp(*image, file);
  }
  // Reached after a complete write; an exception above destroys the output without a commit.
  file.Commit();
  saved.bytes = file.count();
  return saved;
}

}  // namespace vidrelle::capture
