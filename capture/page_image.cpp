#include "capture/page_image.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "capture/system_memory.h"

namespace vidrelle::capture {

size_t PageImage::RowBytes(int width) {
  // At most (24 * INT_MAX + 31) / 32 * 4, far inside size_t on 64 bits.
  return (size_t(width) * 24 + 31) / 32 * 4;
}

uint64_t PageImage::SizeBytes(int width, int height) {
  uint64_t total = 0;
  if (width < 0 || height < 0 ||
      __builtin_mul_overflow(uint64_t(RowBytes(width)), uint64_t(height), &total)) {
    return std::numeric_limits<uint64_t>::max();
  }
  return total;
}

namespace {

MemoryProbe& Probe() {
  static MemoryProbe probe;
  return probe;
}

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kPage = 4096;

// A buffer of its own mapping, on huge pages where the system allows them:
// filling a page picture in 4 KB pages costs more in page faults than the
// filling itself. Returns nullptr when no mapping can be had.
uint8_t* MapBuffer(size_t size, size_t* mapped) {
  const size_t length = (size + kPage - 1) / kPage * kPage;
  void* area =
      mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  // Keep only a part that starts on a huge page boundary.
  uint8_t* start = static_cast<uint8_t*>(area);
  uint8_t* aligned = reinterpret_cast<uint8_t*>(
      (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~uintptr_t(kHugePage - 1));
  if (aligned > start) munmap(start, size_t(aligned - start));
  const size_t tail = size_t(start + length + kHugePage - (aligned + length));
  if (tail > 0) munmap(aligned + length, tail);
  madvise(aligned, length, MADV_HUGEPAGE);  // a hint: without it the buffer still works
  *mapped = length;
  return aligned;
}

}  // namespace

PageImage::PageImage(int width, int height, bool alpha)
    : width_(width), height_(height), row_bytes_(0) {
  if (width < 0 || height < 0) throw std::invalid_argument("Negative picture size");
  row_bytes_ = RowBytes(width);
  size_t total = 0;
  if (__builtin_mul_overflow(row_bytes_, size_t(height), &total) || total > size_t(PTRDIFF_MAX)) {
    throw std::bad_alloc();
  }
  // The alpha plane: a byte a pixel, no more than the colour's three.
  const size_t alpha_bytes = alpha ? size_t(width) * size_t(height) : 0;
  const std::optional<uint64_t> available = Probe() ? Probe()() : SystemAvailableMemory();
  if (available && total + alpha_bytes > *available) throw std::bad_alloc();
  if (alpha) {
    alpha_.reset(new (std::nothrow) uint8_t[alpha_bytes == 0 ? 1 : alpha_bytes]);
    if (!alpha_) throw std::bad_alloc();
    std::memset(alpha_.get(), 0xFF, alpha_bytes);
  }
  if (total >= kHugePage) {
    data_ = MapBuffer(total, &mapped_);
  } else {
    data_ = new (std::nothrow) uint8_t[total == 0 ? 1 : total];
  }
  if (!data_) throw std::bad_alloc();
  std::memset(data_, 0xFF, total);
  const size_t used = size_t(width) * 3;
  if (used != row_bytes_) {
    for (int row = 0; row < height; ++row) {
      std::memset(data_ + size_t(row) * row_bytes_ + used, 0, row_bytes_ - used);
    }
  }
}

PageImage::~PageImage() {
  if (mapped_ > 0) {
    munmap(data_, mapped_);
  } else {
    delete[] data_;
  }
}

void SetAvailableMemoryProbe(MemoryProbe probe) { Probe() = std::move(probe); }

namespace {

#if defined(__x86_64__)
// Four pixels to twelve bytes in one shuffle, where the processor has it.
// Returns how many pixels it stored.
__attribute__((target("ssse3"))) size_t StorePixelsShuffled(const uint32_t* source, size_t count,
                                                            uint8_t* target) {
  const __m128i keep = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  size_t i = 0;
  // Each store writes sixteen bytes, of which the last four the next store
  // overwrites: the last stores stay two pixels short of the run's end.
  for (; i + 6 <= count; i += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i * 3), _mm_shuffle_epi8(four, keep));
  }
  return i;
}
#endif

// Writes `count` 32-bit pixels as blue, green, red bytes. Every pixel of every
// rendering passes here once, so it stores several pixels at a time.
void StorePixels(const uint32_t* source, size_t count, uint8_t* target) {
  size_t i = 0;
#if defined(__x86_64__)
  static const bool shuffles = __builtin_cpu_supports("ssse3");
  if (shuffles) {
    i = StorePixelsShuffled(source, count, target);
    target += i * 3;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 4 <= count; i += 4, target += 12) {
      const uint32_t a = source[i], b = source[i + 1], c = source[i + 2], d = source[i + 3];
      const uint32_t words[3] = {(a & 0xFFFFFFu) | b << 24, (b >> 8 & 0xFFFFu) | c << 16,
                                 (c >> 16 & 0xFFu) | d << 8};
      std::memcpy(target, words, sizeof(words));
    }
  }
  for (; i < count; ++i, target += 3) {
    const uint32_t pixel = source[i];
    target[0] = uint8_t(pixel);
    target[1] = uint8_t(pixel >> 8);
    target[2] = uint8_t(pixel >> 16);
  }
}

// As StorePixels, into an image with an alpha plane: premultiplied pixels
// with their alpha in the top byte when `premultiplied`, else opaque ones.
void StoreAlphaPixels(const uint32_t* source, size_t count, uint8_t* target, uint8_t* alpha,
                      bool premultiplied) {
  for (size_t i = 0; i < count; ++i, target += 3) {
    const uint32_t pixel = source[i];
    const uint32_t a = premultiplied ? pixel >> 24 : 255;
    alpha[i] = uint8_t(a);
    for (int c = 0; c < 3; ++c) {
      const uint32_t value = pixel >> (8 * c) & 0xFF;
      target[c] = a == 255 ? uint8_t(value)
                  : a == 0 ? 0
                           : uint8_t(std::min<uint32_t>((value * 255 + a / 2) / a, 255));
    }
  }
}

void FillPixels(uint32_t colour, size_t count, uint8_t* target) {
  for (size_t i = 0; i < count; ++i, target += 3) {
    target[0] = uint8_t(colour);
    target[1] = uint8_t(colour >> 8);
    target[2] = uint8_t(colour >> 16);
  }
}

}  // namespace

void CopyTile(const browser::Tile& tile, PageImage& image, int x, int y, ViewRows rows) {
  const int64_t frame = tile.frame();
  const int64_t view_width = int64_t(tile.width()) - frame;
  const int64_t view_height = int64_t(tile.height()) - frame;
  if (view_width <= 0 || view_height <= 0) return;
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t right = std::min<int64_t>(int64_t(x) + view_width, image.width());
  const int64_t top = std::max<int64_t>(int64_t(y) + std::max(rows.first, 0), 0);
  const int64_t bottom =
      std::min<int64_t>(int64_t(y) + std::min<int64_t>(rows.end, view_height), image.height());
  if (left >= right || top >= bottom) return;

  // Tile columns [first, end) land on image columns [left, right). Between
  // these cuts, what a row of the tile shows is of one kind.
  const browser::Tile::Pixels& pixels = tile.pixels();
  const int64_t first = left - x + frame;
  const int64_t end = right - x + frame;
  int64_t cuts[] = {first,
                    end,
                    frame,
                    int64_t(tile.width()) - frame,
                    int64_t(pixels.x),
                    int64_t(pixels.x) + pixels.width};
  for (int64_t& cut : cuts) cut = std::clamp(cut, first, end);
  std::sort(std::begin(cuts), std::end(cuts));

  for (int64_t row = top; row < bottom; ++row) {
    const int64_t ty = row - y + frame;
    const bool band_row = ty < frame || ty >= int64_t(tile.height()) - frame;
    const bool pixel_row = pixels.data && ty >= pixels.y && ty < int64_t(pixels.y) + pixels.height;
    const uint32_t* source =
        pixel_row ? pixels.data + size_t(ty - pixels.y) * pixels.stride : nullptr;
    uint8_t* target = image.Row(int(row)) + size_t(left) * 3;
    uint8_t* alpha = image.has_alpha() ? image.AlphaRow(int(row)) + size_t(left) : nullptr;
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
      const int64_t from = cuts[i];
      const int64_t to = cuts[i + 1];
      if (from >= to) continue;
      uint8_t* out = target + size_t(from - first) * 3;
      if (pixel_row && from >= pixels.x && from < int64_t(pixels.x) + pixels.width) {
        if (alpha) {
          StoreAlphaPixels(source + (from - pixels.x), size_t(to - from), out,
                           alpha + (from - first), pixels.premultiplied);
        } else {
          StorePixels(source + (from - pixels.x), size_t(to - from), out);
        }
      } else {
        const bool band = band_row || from < frame || from >= int64_t(tile.width()) - frame;
        FillPixels(band ? tile.frame_colour() : 0x00FFFFFFu, size_t(to - from), out);
        if (alpha) std::memset(alpha + (from - first), 0xFF, size_t(to - from));
      }
    }
  }
}

void TileCopier::Start(browser::Tile tile, PageImage& image, int x, int y, ViewRows rows) {
  Wait();
  tile_ = std::move(tile);
  try {
    thread_ = std::thread([this, &image, x, y, rows] { CopyTile(tile_, image, x, y, rows); });
  } catch (const std::system_error&) {
    CopyTile(tile_, image, x, y, rows);  // no thread to be had: copy it here
    tile_ = browser::Tile();
  }
}

void TileCopier::Wait() noexcept {
  if (thread_.joinable()) thread_.join();
  tile_ = browser::Tile();
}

}  // namespace vidrelle::capture
