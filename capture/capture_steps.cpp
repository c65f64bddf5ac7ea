/*
 * Reads the page and moves its view through page objects fetched anew for each call, with the step
 * arithmetic done in 64 bits so that sums near the int32_t limit do not overflow.
 */
#include "capture/capture_steps.h"

#include <cmath>

namespace vidrelle::capture {

Task<int32_t> PageAccess::Read(browser::PageMetric metric) {
  const std::shared_ptr<browser::ScrollingElement> element = doc_.Element();
  if (!element) throw browser::BrowserError("The document has no body");
  co_return co_await element->Read(metric);
}

browser::PageWindow& PageAccess::Window() {
  window_ = doc_.Window();
  if (!window_) throw browser::BrowserError("The document has no window");
  return *window_;
}

int64_t StepCount(int32_t extent, int32_t view) {
  const int64_t divisor = int64_t(view) - 20;
  if (divisor == 0) return 0;
  const double count = std::trunc(double(extent) / double(divisor));
  return count < 0 ? 0 : int64_t(count);
}

int64_t NextPosition(int32_t view, int32_t position, int scroll_bar) {
  const int64_t inside = std::max<int64_t>(int64_t(view) - 4, 1);
  int64_t step = int64_t(view) - scroll_bar - 24;
  // A view of 800 with a 17-pixel bar steps 759. A view of 50 would step 9, under half of 46, so
  // it steps 46.
  if (step < inside / 2) step = inside;
  return int64_t(position) + step;
}

int64_t Places(int32_t extent, int32_t view, int scroll_bar) {
  const int64_t step = std::max<int64_t>(NextPosition(view, 0, scroll_bar), 1);
  // Rounded up: extent 2000 at step 759 gives 3 + 1 = 4.
  return (std::max<int64_t>(extent, 0) + step - 1) / step + 1;
}

}  // namespace vidrelle::capture
