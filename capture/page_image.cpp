#include "capture/page_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace vidrelle::capture {

size_t PageImage::RowBytes(int width) {
  // At most (24 * INT_MAX + 31) / 32 * 4, far inside size_t on 64 bits.
  return (size_t(width) * 24 + 31) / 32 * 4;
}

PageImage::PageImage(int width, int height) : width_(width), height_(height), row_bytes_(0) {
  if (width < 0 || height < 0) throw std::invalid_argument("Negative picture size");
  row_bytes_ = RowBytes(width);
  size_t total = 0;
  if (__builtin_mul_overflow(row_bytes_, size_t(height), &total) || total > size_t(PTRDIFF_MAX)) {
    throw std::bad_alloc();
  }
  data_.reset(new (std::nothrow) uint8_t[total == 0 ? 1 : total]);
  if (!data_) throw std::bad_alloc();
  std::memset(data_.get(), 0xFF, total);
  const size_t used = size_t(width) * 3;
  if (used != row_bytes_) {
    for (int row = 0; row < height; ++row) {
      std::memset(data_.get() + size_t(row) * row_bytes_ + used, 0, row_bytes_ - used);
    }
  }
}

void CopyTile(const browser::Tile& tile, PageImage& image, int x, int y) {
  const int64_t view_width = int64_t(tile.width()) - 2;
  const int64_t view_height = int64_t(tile.height()) - 2;
  if (view_width <= 0 || view_height <= 0) return;
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t right = std::min<int64_t>(int64_t(x) + view_width, image.width());
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t bottom = std::min<int64_t>(int64_t(y) + view_height, image.height());
  if (left >= right || top >= bottom) return;

  const size_t count = size_t(right - left);
  const size_t stride = size_t(tile.width());
  const uint32_t* source = tile.data() + size_t(top - y + 2) * stride + size_t(left - x + 2);
  for (int64_t row = top; row < bottom; ++row, source += stride) {
    uint8_t* target = image.Row(int(row)) + size_t(left) * 3;
    for (size_t i = 0; i < count; ++i) {
      const uint32_t pixel = source[i];
      target[0] = uint8_t(pixel);
      target[1] = uint8_t(pixel >> 8);
      target[2] = uint8_t(pixel >> 16);
      target += 3;
    }
  }
}

}  // namespace vidrelle::capture
