/*
 * Supplies the shared pieces behind a browser: error text, metric names, tiles of page pixels and
 * change reports. A Tile may hold pixels for only part of its area, and pixel() fills in the rest
 * from the frame colour or white. ReportHistory and ReportLoading compare with the last stored
 * state, so handlers hear of changes only.
 */
#include "browser/browser.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace vidrelle::browser {

BrowserError::BrowserError(const std::string& message, Kind kind, int seconds)
    : std::runtime_error(message), kind_(kind), seconds_(seconds) {}

std::string TrimErrorText(const std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    // Unsigned, so that UTF-8 bytes above 0x7f do not compare as negative and get cut off.
    // "Failed. \n" becomes "Failed".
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
  static constexpr const char* kNames[] = {"scrollHeight",    "scrollWidth", "scrollTop",
                                           "scrollLeft",      "viewHeight",  "viewWidth",
                                           "boxScrollHeight", "boxScrollTop"};
  // A negative value turns into a huge index here and so also ends up as "?".
  const auto index = static_cast<size_t>(metric);
  return index < std::size(kNames) ? kNames[index] : "?";
}

Tile::Tile(int width, int height, int frame, uint32_t frame_colour, Pixels pixels)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      frame_(std::max(frame, 0)),
      frame_colour_(frame_colour & 0x00FFFFFFu),
      pixels_(std::move(pixels)) {
  if (!pixels_.data) pixels_ = {};
}

Tile::Tile(int width, int height, int frame, std::vector<uint32_t> pixels)
    : Tile(width, height, frame, 0) {
  // Compares with the clamped size, so a width of -3 expects no pixels; multiplying as size_t
  // avoids int overflow.
  if (pixels.size() != size_t(width_) * size_t(height_)) {
    throw std::invalid_argument("Tile pixels do not match its size");
  }
  // The vector is shared with pixels_, which keeps the raw data pointer valid for copies of the
  // tile too.
  auto owned = std::make_shared<std::vector<uint32_t>>(std::move(pixels));
  pixels_ = {owned, owned->data(), 0, 0, width_, height_, size_t(width_)};
}

Tile::Tile(int width, int height, int frame, uint32_t frame_colour)
    : Tile(width, height, frame, frame_colour, Pixels{}) {}

uint32_t Tile::pixel(int x, int y) const {
  // 64-bit, so the subtraction cannot overflow. With pixels_.x at 10, x = 12 reads column 2.
  const int64_t px = int64_t(x) - pixels_.x;
  const int64_t py = int64_t(y) - pixels_.y;
  if (px >= 0 && py >= 0 && px < pixels_.width && py < pixels_.height) {
    return pixels_.data[size_t(py) * pixels_.stride + size_t(px)] & 0x00FFFFFFu;
  }
  // With width 100 and frame 2, columns 0, 1, 98 and 99 are band. Coordinates outside the tile
  // count as band as well, even with no frame.
  const bool band = x < frame_ || y < frame_ || x >= width_ - frame_ || y >= height_ - frame_;
  return band ? frame_colour_ : 0x00FFFFFFu;
}

namespace {

// Keeps the stop request of a browser whose calls need not hear of it.
class KeptStopRequest : public StopRequest {
 public:
  void RequestStop() override { requested_ = true; }
  bool stop_requested() const override { return requested_; }

 private:
  bool requested_ = false;
};

}  // namespace

std::unique_ptr<StopRequest> Browser::BeginStoppable() {
  // Each call starts with the flag unset, so an earlier stop does not carry over.
  return std::make_unique<KeptStopRequest>();
}

void Browser::ReportHistory(HistoryState state) {
  if (state == history_) return;
  // Stored before the handler runs, so a handler that reports the same state again returns at the
  // check above instead of recursing.
  history_ = state;
  // A copy: the handler may replace itself.
  if (std::function<void(HistoryState)> handler = OnHistoryChange) handler(state);
}

void Browser::ReportLoading(LoadState state) {
  if (state == load_state_) return;
  load_state_ = state;
  // Copied for the same reason as in ReportHistory.
  if (std::function<void(LoadState)> handler = OnLoadingChange) handler(state);
}

}  // namespace vidrelle::browser
