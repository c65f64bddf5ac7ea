/*
 * Writes the record of one picture as a JSON object on a single line. Optional values that are
 * missing become null, except the selector, whose key is left out altogether.
 */
#include "app/run_report.h"

#include <cstdio>
#include <type_traits>

namespace vidrelle {

namespace {

template <typename T>
std::string JsonOr(const std::optional<T>& value) {
  if (!value) return "null";
  // It must be `if constexpr`: std::to_string takes no string, so the other branch may not be
  // compiled for that type.
  if constexpr (std::is_same_v<T, std::string>) {
    return JsonString(*value);
  } else {
    return std::to_string(*value);
  }
}

}  // namespace

std::string JsonLine(const PictureRecord& record) {
  char seconds[32];
  // Three decimals, so 1.5 is written as 1.500; as a number it goes in without quotes.
  std::snprintf(seconds, sizeof seconds, "%.3f", record.seconds);
  return "{\"address\":" + JsonString(record.address) +
         ",\"width\":" + std::to_string(record.width) +
         ",\"scale\":" + std::to_string(record.scale) +
         (record.selector ? ",\"selector\":" + JsonString(*record.selector) : "") +
         ",\"file\":" + JsonString(record.file) +
         ",\"picture_width\":" + JsonOr(record.picture_width) +
         ",\"picture_height\":" + JsonOr(record.picture_height) +
         ",\"bytes\":" + JsonOr(record.bytes) + ",\"seconds\":" + seconds +
         ",\"http_status\":" + JsonOr(record.http_status) +
         ",\"attempts\":" + std::to_string(record.attempts) + ",\"error\":" + JsonOr(record.error) +
         "}";
}

}  // namespace vidrelle
