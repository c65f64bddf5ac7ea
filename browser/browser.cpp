#include "browser/browser.h"

#include <iterator>

namespace vidrelle::browser {

BrowserError::BrowserError(const std::string& message, Kind kind, int seconds)
    : std::runtime_error(message), kind_(kind), seconds_(seconds) {}

std::string TrimErrorText(const std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    unsigned char c = static_cast<unsigned char>(text[end - 1]);
    if (c <= ' ' || c == '.' || c == 0x7f) {
      --end;
    } else {
      break;
    }
  }
  return text.substr(0, end);
}

const char* PageMetricName(PageMetric metric) {
  // In the order of PageMetric.
  static constexpr const char* kNames[] = {"scrollHeight", "scrollWidth", "scrollTop",
                                           "scrollLeft",   "viewHeight",  "viewWidth"};
  const auto index = static_cast<size_t>(metric);
  return index < std::size(kNames) ? kNames[index] : "?";
}

Tile::Tile(int width, int height, int scale)
    : width_(width < 0 ? 0 : width),
      height_(height < 0 ? 0 : height),
      scale_(scale < 1 ? 1 : scale),
      pixels_(size_t(width_) * size_t(height_), 0x00FFFFFFu) {}

}  // namespace vidrelle::browser
