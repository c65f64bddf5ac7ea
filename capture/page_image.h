// The picture of a whole page, held the way a bottom-up 24-bit bitmap stores its
// pixels so that it can be written out without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include "browser/browser.h"

namespace vidrelle::capture {

class PageImage {
 public:
  // All pixels white, row padding zero. Raises std::invalid_argument for a
  // negative size and std::bad_alloc when the buffer cannot be had, or is more
  // than the memory the system can give now (see SetAvailableMemoryProbe).
  // With `alpha`, an alpha plane besides, all opaque.
  PageImage(int width, int height, bool alpha = false);
  ~PageImage();
  PageImage(const PageImage&) = delete;
  PageImage& operator=(const PageImage&) = delete;

  // Bytes in one row of 24-bit pixels, padded to four as bitmaps store them.
  static size_t RowBytes(int width);
  // Bytes of the buffer for a picture of that size; UINT64_MAX when it cannot
  // be counted in 64 bits.
  static uint64_t SizeBytes(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  // Bytes per buffer row: 3 per pixel, padded to a multiple of 4.
  size_t row_bytes() const { return row_bytes_; }
  size_t size_bytes() const { return row_bytes_ * size_t(height_); }
  // Blue, green, red bytes; buffer row 0 is the bottom page row.
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }

  // The alpha plane: one byte a pixel, 255 opaque, not premultiplied; page row
  // y counted from the top, rows not padded. Null without one.
  bool has_alpha() const { return alpha_ != nullptr; }
  uint8_t* AlphaRow(int y) { return alpha_.get() + size_t(y) * size_t(width_); }
  const uint8_t* AlphaRow(int y) const { return alpha_.get() + size_t(y) * size_t(width_); }

  // Page row y, counted from the top.
  uint8_t* Row(int y) { return data_ + size_t(height_ - 1 - y) * row_bytes_; }
  const uint8_t* Row(int y) const { return data_ + size_t(height_ - 1 - y) * row_bytes_; }
  // 0x00RRGGBB.
  uint32_t Pixel(int x, int y) const {
    const uint8_t* p = Row(y) + size_t(x) * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }

 private:
  int width_;
  int height_;
  size_t row_bytes_;
  uint8_t* data_ = nullptr;
  size_t mapped_ = 0;  // length of the buffer's own mapping; 0 when it came from the heap
  std::unique_ptr<uint8_t[]> alpha_;
};

// What a page image asks before it takes its buffer. An empty probe puts
// SystemAvailableMemory (capture/system_memory.h) back; tests give a limit of their own.
using MemoryProbe = std::function<std::optional<uint64_t>()>;
void SetAvailableMemoryProbe(MemoryProbe probe);

// Rows of a rendering's view, counted from the view's top (the tile's row
// `frame`): [first, end). The whole view is to the tile's bottom edge.
struct ViewRows {
  int first = 0;
  int end = std::numeric_limits<int>::max();
};

// Copies the tile's view area, from its pixel (frame, frame) to its right and
// bottom edges, so that that pixel lands on image pixel (x, y), in the image's
// own layout; of its rows only `rows`. Whatever falls outside the image is
// dropped. An image with an alpha plane takes the pixels' alpha, their colour
// no longer premultiplied; pixels without one are opaque.
void CopyTile(const browser::Tile& tile, PageImage& image, int x, int y, ViewRows rows = {});

// Copies one tile at a time into an image on a thread of its own, so that the
// engine renders the next tile while the last one is copied. The tile is let
// go on the calling thread, after the copy: its pixels may be the engine's.
class TileCopier {
 public:
  TileCopier() = default;
  ~TileCopier() { Wait(); }
  TileCopier(const TileCopier&) = delete;
  TileCopier& operator=(const TileCopier&) = delete;

  // Waits for the copy under way, then starts this one. The image must stay
  // until Wait, and nobody else may touch it before.
  void Start(browser::Tile tile, PageImage& image, int x, int y, ViewRows rows = {});
  // Returns once no copy is under way.
  void Wait() noexcept;

 private:
  std::thread thread_;
  browser::Tile tile_;
};

}  // namespace vidrelle::capture
