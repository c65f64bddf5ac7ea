/*
 * Copies the BGR rows into a 32-bit ARGB picture as the gate releases them, then has libwebp
 * encode that picture in one call into a growing memory buffer. Only the copying can overlap with
 * a capture still running, since the encoding needs the last row. The two owner types free
 * libwebp's buffers on return and on a throw alike.
 */
#include "capture/picture_webp.h"

#include <webp/encode.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace vidrelle::capture {

namespace {

struct PictureOwner {
  void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};
struct WriterOwner {
  void operator()(WebPMemoryWriter* writer) const { WebPMemoryWriterClear(writer); }
};

}  // namespace

std::vector<uint8_t> CompressWebp(const PageImage& image, RowGate& gate,
                                  std::optional<int> quality) {
  if (image.width() == 0 || image.height() == 0) return {};
  if (quality && (*quality < 1 || *quality > 100)) {
    throw std::invalid_argument("WebP quality out of range");
  }
  if (image.width() > kWebpMaxSide || image.height() > kWebpMaxSide) {
    throw std::runtime_error("WebP compression failed: the picture is too large");
  }
  WebPConfig config;
  if (quality ? !WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, float(*quality))
              : !WebPConfigInit(&config)) {
    throw std::runtime_error("WebP compression failed: the library does not match its header");
  }
  config.lossless = quality ? 0 : 1;

  WebPPicture picture;
  if (!WebPPictureInit(&picture)) {
    throw std::runtime_error("WebP compression failed: the library does not match its header");
  }
  // Must be set before WebPPictureAlloc, which chooses between an ARGB and a YUV buffer by it;
  // lossless encoding works from ARGB.
  picture.use_argb = 1;
  picture.width = image.width();
  picture.height = image.height();
  if (!WebPPictureAlloc(&picture)) throw std::bad_alloc();
  const std::unique_ptr<WebPPicture, PictureOwner> picture_owner(&picture);
  for (int y = 0; y < image.height(); ++y) {
    if (!gate.WaitForRows(y + 1)) throw EncodingStopped();
    const uint8_t* bgr = image.Row(y);
    uint32_t* argb = picture.argb + size_t(y) * size_t(picture.argb_stride);
    for (int x = 0; x < image.width(); ++x, bgr += 3) {
      // The bytes 10 20 30 (hex; blue, green, red) become 0xFF302010, an opaque pixel. An image
      // with alpha has the top byte replaced in the second pass below.
      argb[x] = 0xFF000000u | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
    }
    if (image.has_alpha()) {
      const uint8_t* alpha = image.AlphaRow(y);
      for (int x = 0; x < image.width(); ++x) {
        argb[x] = (argb[x] & 0xFFFFFFu) | uint32_t(alpha[x]) << 24;
      }
    }
  }

  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  const std::unique_ptr<WebPMemoryWriter, WriterOwner> writer_owner(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  if (!WebPEncode(&config, &picture)) {
    if (picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ||
        picture.error_code == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY) {
      throw std::bad_alloc();
    }
    throw std::runtime_error("WebP compression failed: error " +
                             std::to_string(int(picture.error_code)));
  }
  // The bytes are copied into the vector before writer_owner clears the writer's memory.
  return std::vector<uint8_t>(writer.mem, writer.mem + writer.size);
}

}  // namespace vidrelle::capture
