#include "capture/capture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vidrelle::capture {

namespace {

// Reads and scrolls through freshly fetched body and window objects: the
// document may replace them while it is being scrolled.
class PageAccess {
 public:
  explicit PageAccess(browser::IHTMLDocument2& doc) : doc_(doc) {}

  int32_t Read(const char* name) {
    const std::shared_ptr<browser::IHTMLElement> body = doc_.body();
    if (!body) throw browser::BrowserError("The document has no body");
    return body->getAttribute(name, 0);
  }

  void Scroll(int64_t x, int64_t y) {
    const std::shared_ptr<browser::IHTMLWindow2> window = doc_.parentWindow();
    if (!window) throw browser::BrowserError("The document has no window");
    window->scroll(ToInt32(x), ToInt32(y));
  }

 private:
  static int32_t ToInt32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
  }

  browser::IHTMLDocument2& doc_;
};

// How many steps of (view - 20) the extent holds, truncated. A view of 20 or
// less gives none rather than a failure or a negative count.
int64_t StepCount(int32_t extent, int32_t view) {
  const int64_t divisor = int64_t(view) - 20;
  if (divisor == 0) return 0;
  const double count = std::trunc(double(extent) / double(divisor));
  return count < 0 ? 0 : int64_t(count);
}

// The position after one step from `position`: the view size less the scroll
// bar and a margin, so that renderings overlap. Small views, where that would
// crawl or not move at all, step by the view's area inside its 2-pixel frame.
int64_t NextPosition(int32_t view, int32_t position, int scroll_bar) {
  const int64_t inside = std::max<int64_t>(int64_t(view) - 4, 1);
  int64_t step = int64_t(view) - scroll_bar - 24;
  if (step < inside / 2) step = inside;
  return int64_t(position) + step;
}

// Puts the page in its capture state for as long as it lives, and back at the
// end, after a failure too.
class CaptureStage {
 public:
  explicit CaptureStage(browser::IViewObject& view) : view_(view) {
    try {
      view_.BeginCapture();
    } catch (...) {
      End();
      throw;
    }
  }
  ~CaptureStage() { End(); }
  CaptureStage(const CaptureStage&) = delete;
  CaptureStage& operator=(const CaptureStage&) = delete;

 private:
  void End() noexcept {
    try {
      view_.EndCapture();
    } catch (...) {
      // A page that cannot be put back is not a reason to lose the picture.
    }
  }

  browser::IViewObject& view_;
};

class Capturer {
 public:
  Capturer(browser::IHTMLDocument2& doc, browser::IViewObject& view,
           const std::function<int()>& scroll_bar_width, PasteObserver* observer)
      : page_(doc), view_(view), scroll_bar_width_(scroll_bar_width), observer_(observer) {}
  // Still holding the picture here means the capture failed.
  ~Capturer() {
    if (image_ && observer_) observer_->Abandon();
  }

  std::unique_ptr<PageImage> Run() {
    CaptureStage stage(view_);
    ScrollTo(0, 0);
    const int32_t height = page_.Read("scrollHeight");
    const int32_t width = page_.Read("scrollwidth");
    image_ = std::make_unique<PageImage>(width, height);

    const int32_t scroll_height = page_.Read("ScrollHeight");
    const int64_t rows = StepCount(scroll_height, page_.Read("offsetHeight"));
    const int32_t scroll_width = page_.Read("Scrollwidth");
    const int64_t columns = StepCount(scroll_width, page_.Read("offsetwidth"));

    for (int64_t column = 0;; ++column) {
      Column(rows);
      const int32_t view_width = page_.Read("offsetwidth");
      const int32_t left = page_.Read("scrollLeft");
      ScrollTo(NextPosition(view_width, left, scroll_bar_width_()), 0);
      // A column where the view could not move right would render the same
      // places again: every page as wide as the view counts two columns, and
      // tiny views count thousands. Past the counted columns, go on while the
      // view still moves right inside the picture.
      const int32_t now = page_.Read("scrollLeft");
      if (now <= left) break;
      if (column >= columns && now >= image_->width()) break;
    }
    return std::move(image_);
  }

 private:
  void Column(int64_t rows) {
    int32_t top = 0;
    for (int64_t pass = 0; pass < rows + 2; ++pass) {
      const int32_t previous = top;
      top = Pass();
      if (pass > 0 && top == previous) break;  // a repeat of the bottom ends the column
    }
    // The counted passes fall short on tall pages and tiny views; and a last
    // step cut short by the page's end still needs its rendering. So go on
    // while the view still moves down, inside the picture.
    for (;;) {
      const int32_t now = page_.Read("Scrolltop");
      if (now <= top || now >= image_->height()) break;
      top = Pass();
    }
  }

  // Renders the view, pastes it where it sits on the page and scrolls down.
  // Returns the vertical position it rendered at.
  int32_t Pass() {
    const int32_t tile_height = page_.Read("offsetHeight");
    const int32_t tile_width = page_.Read("offsetwidth");
    browser::Tile tile(tile_width, tile_height);
    view_.Draw(tile, tile.width(), tile.height());
    const int32_t y = page_.Read("Scrolltop");
    const int32_t x = page_.Read("scrollLeft");
    Paste(tile, x, y);

    const int32_t view_height = page_.Read("offsetHeight");
    const int32_t top = page_.Read("Scrolltop");
    const int64_t next = NextPosition(view_height, top, scroll_bar_width_());
    const int32_t left = page_.Read("scrollLeft");
    ScrollTo(left, next);
    return top;
  }

  // Every scroll lets the page show what the new position should show before
  // anything is read or rendered there.
  void ScrollTo(int64_t x, int64_t y) {
    page_.Scroll(x, y);
    view_.SettleAfterScroll();
  }

  void Paste(const browser::Tile& tile, int x, int y) {
    if (observer_) observer_->BeforePaste(*image_, tile, x, y);
    CopyTile(tile, *image_, x, y);
  }

  PageAccess page_;
  browser::IViewObject& view_;
  const std::function<int()>& scroll_bar_width_;
  PasteObserver* observer_;
  std::unique_ptr<PageImage> image_;
};

}  // namespace

std::unique_ptr<PageImage> CapturePage(browser::IHTMLDocument2& doc, browser::IViewObject& view,
                                       const std::function<int()>& scroll_bar_width,
                                       PasteObserver* observer) {
  return Capturer(doc, view, scroll_bar_width, observer).Run();
}

}  // namespace vidrelle::capture
