#include "capture/picture_jpeg.h"

#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h, whose types it uses
// clang-format on

namespace vidrelle::capture {

namespace {

// libjpeg reports errors through a callback that must not return, and C++
// exceptions must not cross its C frames: the callback longjmps back to
// RunCompression, which has nothing to destroy on the way.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// jpeg_mem_dest frees its buffer only when it grows it and hands the last one
// over only at the end: after an error or a stop the buffer is ours to free,
// and only the growth itself tells where it is now.
struct CompressJob {
  jpeg_compress_struct cinfo;
  ErrorManager error;
  boolean (*grow)(j_compress_ptr) = nullptr;  // the memory destination's own
  unsigned char* buffer = nullptr;            // its buffer now
  unsigned long size = 0;
};

void ErrorExit(j_common_ptr cinfo) {
  ErrorManager* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

void OutputMessage(j_common_ptr) {}
void EmitMessage(j_common_ptr, int) {}

boolean GrowBuffer(j_compress_ptr cinfo) {
  CompressJob* job = reinterpret_cast<CompressJob*>(cinfo);
  const boolean grown = job->grow(cinfo);
  // The old bytes were copied to the start of the new buffer, whose second
  // half is what is free.
  job->buffer = cinfo->dest->next_output_byte - cinfo->dest->free_in_buffer;
  return grown;
}

enum class Outcome { Done, Failed, Stopped };

// Everything between setjmp and the libjpeg calls is plain data, so the
// longjmp of ErrorExit skips no destructor; the gate is called between them.
Outcome RunCompression(CompressJob* job, const PageImage* image, RowGate* gate, int quality) {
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
  jpeg_mem_dest(cinfo, &job->buffer, &job->size);
  job->grow = cinfo->dest->empty_output_buffer;
  cinfo->dest->empty_output_buffer = GrowBuffer;

  cinfo->image_width = JDIMENSION(image->width());
  cinfo->image_height = JDIMENSION(image->height());
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_EXT_BGR;  // the image's byte order, no conversion pass
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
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

}  // namespace

std::vector<uint8_t> CompressJpeg(const PageImage& image, int quality) {
  AllRows gate;
  return CompressJpeg(image, gate, quality);
}

std::vector<uint8_t> CompressJpeg(const PageImage& image, RowGate& gate, int quality) {
  if (image.width() == 0 || image.height() == 0) return {};
  if (quality < 1 || quality > 100) throw std::invalid_argument("JPEG quality out of range");
  // Heap-allocated: the job holds libjpeg's state.
  std::unique_ptr<CompressJob> job(new CompressJob{});
  const Outcome outcome = RunCompression(job.get(), &image, &gate, quality);
  const std::unique_ptr<unsigned char, decltype(&std::free)> buffer(job->buffer, &std::free);
  switch (outcome) {
    case Outcome::Done:
      return std::vector<uint8_t>(buffer.get(), buffer.get() + job->size);
    case Outcome::Stopped:
      throw EncodingStopped();
    case Outcome::Failed:
      break;
  }
  if (job->cinfo.err && job->error.pub.msg_code == JERR_OUT_OF_MEMORY) throw std::bad_alloc();
  throw std::runtime_error(std::string("JPEG compression failed: ") + job->error.message);
}

}  // namespace vidrelle::capture
