#include "app/run_report.h"

#include <cstdio>
#include <type_traits>

#include "platform/utf8.h"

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

}  // namespace

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = Utf8CharAt(text, at, code);
    if (length == 0) {
      json += "\xEF\xBF\xBD";  // U+FFFD
      ++at;
      continue;
    }
    if (code == '"' || code == '\\') {
      json += '\\';
      json += char(code);
    } else if (code < 0x20 || code == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(code));
      json += escaped;
    } else {
      json.append(text, at, length);
    }
    at += length;
  }
  return json + "\"";
}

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

}  // namespace vidrelle
