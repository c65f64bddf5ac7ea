// Decodes a PNG file with libpng, for tests that compare its pixels.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vidrelle::testing {

struct PngPicture {
  bool ok = false;
  bool rgb24 = false;  // stored as 8-bit RGB without alpha or palette
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first, 3 bytes a pixel
  // 0x00RRGGBB.
  uint32_t Pixel(int x, int y) const {
    const uint8_t* p = rgb.data() + (size_t(y) * width + x) * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

inline PngPicture ReadPng(const std::string& path) {
  PngPicture out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  out.rgb24 = image.format == PNG_FORMAT_RGB;
  image.format = PNG_FORMAT_RGB;
  out.width = int(image.width);
  out.height = int(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  out.ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return out;
}

}  // namespace vidrelle::testing
