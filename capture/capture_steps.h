// How a capture reaches the page and steps over it: readings and scrolls
// through fresh page objects, the page's staging held for the capture's
// length, and the arithmetic of the steps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "browser/browser.h"
#include "platform/task.h"

namespace vidrelle::capture {

// Reads and scrolls through freshly fetched body and window objects: the
// document may replace them while it is being scrolled.
class PageAccess {
 public:
  explicit PageAccess(browser::HtmlDocument& doc) : doc_(doc) {}

  Task<int32_t> Read(browser::PageMetric metric);
  Task<browser::ElementBox> Find(const std::string& selector) { return doc_.FindElement(selector); }
  Task<void> Scroll(int64_t x, int64_t y) { return Window().ScrollTo(ToInt32(x), ToInt32(y)); }
  Task<void> ScrollBox(int64_t top) { return Window().ScrollBoxTo(ToInt32(top)); }
  Task<std::optional<browser::ScrollBox>> Box() { return doc_.Box(); }

 private:
  browser::PageWindow& Window();
  static int32_t ToInt32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
  }

  browser::HtmlDocument& doc_;
  std::shared_ptr<browser::PageWindow> window_;  // the one fetched for the last scroll
};

// Puts the page in its capture state, runs `work` (which gets the failure of
// a begin that failed), and puts the page back at the end, after a failure
// too; a page that cannot be put back is not a reason to lose the picture.
template <typename T, typename Work>
Task<T> Staged(browser::PageView& view, std::string selector, Work work) {
  std::exception_ptr failure;
  std::optional<T> result;
  try {
    co_await view.BeginCapture(std::move(selector));
    result.emplace(co_await work());
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    co_await view.EndCapture();
  } catch (...) {
  }
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*result);
}

// How many steps of (view - 20) the extent holds, truncated. A view of 20 or
// less gives none rather than a failure or a negative count.
int64_t StepCount(int32_t extent, int32_t view);

// The position after one step from `position`: the view size less the scroll
// bar and a margin, so that renderings overlap. Small views, where that would
// crawl or not move at all, step by the view's area inside its 2-pixel frame.
int64_t NextPosition(int32_t view, int32_t position, int scroll_bar);

// How many places a view takes to cover `extent`, stepping as NextPosition
// does: one per step, the first place, and the last one clamped to the end.
int64_t Places(int32_t extent, int32_t view, int scroll_bar);

}  // namespace vidrelle::capture
