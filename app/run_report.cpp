#include "app/run_report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <type_traits>
#include <vector>

namespace vidrelle {

namespace {

template <typename T>
std::string JsonOr(const std::optional<T>& value) {
  if (!value) return "null";
  if constexpr (std::is_same_v<T, std::string>) {
    return JsonString(*value);
  } else {
    return std::to_string(*value);
  }
}

std::vector<uint8_t> ReadHead(const std::string& path, size_t size) {
  std::vector<uint8_t> head(size);
  std::ifstream file(path, std::ios::binary);
  file.read(reinterpret_cast<char*>(head.data()), std::streamsize(size));
  head.resize(size_t(file.gcount()));
  return head;
}

uint32_t BigEndian(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | b[at + size_t(i)];
  return value;
}

int32_t LittleEndian32(const std::vector<uint8_t>& b, size_t at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                 uint32_t(b[at + 3]) << 24);
}

// The frame header of a baseline or progressive JPEG, found by walking the
// markers from the start.
std::optional<std::pair<int, int>> JpegSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  uint8_t mark[2];
  if (!file.read(reinterpret_cast<char*>(mark), 2) || mark[0] != 0xFF || mark[1] != 0xD8) {
    return std::nullopt;
  }
  for (;;) {
    uint8_t segment[4];
    if (!file.read(reinterpret_cast<char*>(segment), 4) || segment[0] != 0xFF) return std::nullopt;
    const int length = segment[2] << 8 | segment[3];
    if ((segment[1] >= 0xC0 && segment[1] <= 0xC3) && length >= 7) {
      uint8_t frame[5];
      if (!file.read(reinterpret_cast<char*>(frame), 5)) return std::nullopt;
      return std::make_pair(frame[3] << 8 | frame[4], frame[1] << 8 | frame[2]);
    }
    if (length < 2 || !file.seekg(length - 2, std::ios::cur)) return std::nullopt;
  }
}

}  // namespace

std::string JsonLine(const PictureRecord& record) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", record.seconds);
  return "{\"address\":" + JsonString(record.address) +
         ",\"width\":" + std::to_string(record.width) +
         ",\"scale\":" + std::to_string(record.scale) + ",\"file\":" + JsonString(record.file) +
         ",\"picture_width\":" + JsonOr(record.picture_width) +
         ",\"picture_height\":" + JsonOr(record.picture_height) +
         ",\"bytes\":" + JsonOr(record.bytes) + ",\"seconds\":" + seconds +
         ",\"http_status\":" + JsonOr(record.http_status) + ",\"error\":" + JsonOr(record.error) +
         "}";
}

std::optional<std::pair<int, int>> PictureFileSize(const std::string& path,
                                                   capture::PictureType type) {
  switch (type) {
    case capture::PictureType::Png: {
      // The signature, then the IHDR chunk: its width and height first.
      const std::vector<uint8_t> head = ReadHead(path, 24);
      static const uint8_t kStart[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
      if (head.size() < 24 || !std::equal(std::begin(kStart), std::end(kStart), head.begin())) {
        return std::nullopt;
      }
      return std::make_pair(int(BigEndian(head, 16, 4)), int(BigEndian(head, 20, 4)));
    }
    case capture::PictureType::Bitmap: {
      const std::vector<uint8_t> head = ReadHead(path, 26);
      if (head.size() < 26 || head[0] != 'B' || head[1] != 'M') return std::nullopt;
      const int32_t height = LittleEndian32(head, 22);  // negative when stored top down
      return std::make_pair(int(LittleEndian32(head, 18)), height < 0 ? -height : height);
    }
    case capture::PictureType::Jpeg:
      return JpegSize(path);
  }
  return std::nullopt;
}

}  // namespace vidrelle
