#include "capture/picture.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include "capture/save_error.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h, whose types it uses
// clang-format on

#include "platform/ascii.h"

namespace vidrelle::capture {

namespace {

void PutU16(uint8_t* p, uint32_t value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
}

void PutU32(uint8_t* p, uint32_t value) {
  PutU16(p, value & 0xFFFF);
  PutU16(p + 2, value >> 16);
}

// libjpeg reports errors through a callback that must not return, and C++
// exceptions must not cross its C frames: the callback longjmps back to
// RunCompression, which has nothing to destroy on the way.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

constexpr size_t kBlockSize = 4096;

struct MemoryDestination {
  jpeg_destination_mgr pub;
  JOCTET block[kBlockSize];
  std::vector<uint8_t>* output;
  bool out_of_memory;
};

struct CompressJob {
  jpeg_compress_struct cinfo;
  ErrorManager error;
  MemoryDestination destination;
};

void ErrorExit(j_common_ptr cinfo) {
  ErrorManager* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

void OutputMessage(j_common_ptr) {}
void EmitMessage(j_common_ptr, int) {}

void InitDestination(j_compress_ptr cinfo) {
  MemoryDestination* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->block;
  dest->pub.free_in_buffer = kBlockSize;
}

// Appends `size` bytes of the block; false when memory ran out.
bool Append(MemoryDestination* dest, size_t size) {
  try {
    dest->output->insert(dest->output->end(), dest->block, dest->block + size);
    return true;
  } catch (...) {
    dest->out_of_memory = true;
    return false;
  }
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  MemoryDestination* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  // A full block regardless of free_in_buffer, as libjpeg's contract says.
  if (!Append(dest, kBlockSize)) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
  dest->pub.next_output_byte = dest->block;
  dest->pub.free_in_buffer = kBlockSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  MemoryDestination* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  if (!Append(dest, kBlockSize - dest->pub.free_in_buffer)) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
}

enum class Outcome { Done, Failed, Stopped };

// Everything between setjmp and the libjpeg calls is plain data, so the
// longjmp of ErrorExit skips no destructor; the gate is called between them.
Outcome RunCompression(CompressJob* job, const PageImage* image, RowGate* gate) {
  jpeg_compress_struct* cinfo = &job->cinfo;
  cinfo->err = jpeg_std_error(&job->error.pub);
  job->error.pub.error_exit = ErrorExit;
  job->error.pub.output_message = OutputMessage;
  job->error.pub.emit_message = EmitMessage;
  if (setjmp(job->error.jump)) {
    jpeg_destroy_compress(cinfo);
    return Outcome::Failed;
  }
  jpeg_create_compress(cinfo);

  job->destination.pub.init_destination = InitDestination;
  job->destination.pub.empty_output_buffer = EmptyOutputBuffer;
  job->destination.pub.term_destination = TermDestination;
  cinfo->dest = &job->destination.pub;

  cinfo->image_width = JDIMENSION(image->width());
  cinfo->image_height = JDIMENSION(image->height());
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_EXT_BGR;  // the image's byte order, no conversion pass
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, 90, TRUE);
  cinfo->dct_method = JDCT_FLOAT;

  jpeg_start_compress(cinfo, TRUE);
  for (int y = 0; y < image->height(); ++y) {
    // libjpeg converts the row when it takes it, so it is read only here.
    if (!gate->WaitForRows(y + 1)) {
      jpeg_destroy_compress(cinfo);
      return Outcome::Stopped;
    }
    JSAMPROW row = const_cast<JSAMPROW>(image->Row(y));
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  jpeg_destroy_compress(cinfo);
  return Outcome::Done;
}

// libpng, like libjpeg, leaves its errors by longjmp; the same rule holds: no
// C++ object lives between setjmp and the libpng calls.
struct PngJob {
  AtomicFile* file;
  std::exception_ptr write_error;  // the file's own failure, passed on as it was
  char message[256];
};

void PngErrorExit(png_structp png, png_const_charp message) {
  PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof(job->message), "%s", message ? message : "");
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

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

void PngFlush(png_structp) {}

bool RunPngWrite(PngJob* job, const PageImage* image, const PngCompression* compression) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, PngErrorExit, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, job, PngWriteData, PngFlush);
  // Pages may be taller than libpng's default limit of a million rows.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_IHDR(png, info, png_uint_32(image->width()), png_uint_32(image->height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, compression->level);
  png_set_compression_strategy(png, compression->strategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, compression->filters);
  // Large IDAT chunks: fewer calls into the file.
  png_set_compression_buffer_size(png, 1 << 18);
  png_write_info(png, info);
  png_set_bgr(png);  // the image's byte order, swapped by libpng row by row
  for (int y = 0; y < image->height(); ++y) png_write_row(png, image->Row(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

class AllRows : public RowGate {
 public:
  bool WaitForRows(int) override { return true; }
};

}  // namespace

std::array<uint8_t, kBmpHeaderSize> BmpHeader(int width, int height) {
  if (width < 0 || height < 0) throw std::invalid_argument("Negative picture size");
  const uint64_t row_bytes = PageImage::RowBytes(width);
  const uint64_t image_size = row_bytes * uint64_t(height);
  if (kBmpHeaderSize + image_size > kBmpMaxFileSize) {
    throw std::length_error("The picture is too large for a bitmap file");
  }
  std::array<uint8_t, kBmpHeaderSize> header{};
  uint8_t* p = header.data();
  p[0] = 'B';
  p[1] = 'M';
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

void WriteBmp(const PageImage& image, AtomicFile& file) {
  if (image.width() == 0 || image.height() == 0) return;
  const std::array<uint8_t, kBmpHeaderSize> header = BmpHeader(image.width(), image.height());
  file.Write(header.data(), header.size());
  file.Write(image.data(), image.size_bytes());
}

std::vector<uint8_t> CompressJpeg(const PageImage& image) {
  AllRows gate;
  return CompressJpeg(image, gate);
}

std::vector<uint8_t> CompressJpeg(const PageImage& image, RowGate& gate) {
  std::vector<uint8_t> output;
  if (image.width() == 0 || image.height() == 0) return output;
  // Heap-allocated: the job holds a 4 KB block and libjpeg's state.
  std::unique_ptr<CompressJob> job(new CompressJob{});
  job->destination.output = &output;
  switch (RunCompression(job.get(), &image, &gate)) {
    case Outcome::Done:
      return output;
    case Outcome::Stopped:
      throw EncodingStopped();
    case Outcome::Failed:
      break;
  }
  if (job->destination.out_of_memory) throw std::bad_alloc();
  throw std::runtime_error(std::string("JPEG compression failed: ") + job->error.message);
}

Encoder EncoderFor(PictureType type) {
  switch (type) {
    case PictureType::Jpeg:
      return static_cast<Encoder>(CompressJpeg);
    case PictureType::Bitmap:
    case PictureType::Png:  // streamed into the file by WritePng
      break;
  }
  return nullptr;
}

void WriteWholeFile(const std::vector<uint8_t>& bytes, const std::string& path) {
  AtomicFile file(path);
  if (!bytes.empty()) file.Write(bytes.data(), bytes.size());
  file.Commit();
}

void WritePng(const PageImage& image, AtomicFile& file, const PngCompression& compression) {
  if (image.width() == 0 || image.height() == 0) return;
  PngJob job{&file, nullptr, {}};
  if (RunPngWrite(&job, &image, &compression)) return;
  if (job.write_error) std::rethrow_exception(job.write_error);
  if (AsciiLower(job.message).find("memory") != std::string::npos) throw std::bad_alloc();
  throw std::runtime_error(std::string("PNG compression failed: ") + job.message);
}

std::optional<PictureType> PictureTypeOfName(const std::string& path) {
  static const std::pair<const char*, PictureType> kExtensions[] = {
      {".bmp", PictureType::Bitmap},
      {".jpg", PictureType::Jpeg},
      {".jpeg", PictureType::Jpeg},
      {".png", PictureType::Png},
  };
  const std::string name = AsciiLower(path.substr(path.rfind('/') + 1));
  for (const auto& [extension, type] : kExtensions) {
    const size_t length = std::strlen(extension);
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
  if (type == PictureType::Bitmap && width > 0 && height > 0 &&
      PageImage::SizeBytes(width, height) > kBmpMaxFileSize - kBmpHeaderSize) {
    throw SaveError::ForPage(SaveError::Kind::TooLargeForBmp, width, height);
  }
}

void WritePicture(std::unique_ptr<PageImage> image, const std::string& path, PictureType type) {
  if (!image) throw std::invalid_argument("No picture to write");
  CheckFitsType(image->width(), image->height(), type);
  if (const Encoder encode = EncoderFor(type)) {
    // Encoded in full before the file is touched: a failure leaves it as it was.
    AllRows gate;
    std::vector<uint8_t> bytes;
    try {
      bytes = encode(*image, gate);
    } catch (const std::bad_alloc&) {
      throw SaveError::ForPage(SaveError::Kind::OutOfMemory, image->width(), image->height());
    }
    image.reset();
    WriteWholeFile(bytes, path);
    return;
  }
  AtomicFile file(path);
  if (type == PictureType::Png) {
    WritePng(*image, file);
  } else {
    WriteBmp(*image, file);
  }
  file.Commit();
}

}  // namespace vidrelle::capture
