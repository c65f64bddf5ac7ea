#include "capture/capture.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "capture/capture_steps.h"
#include "capture/page_part.h"

namespace vidrelle::capture {

namespace {

class Capturer {
 public:
  Capturer(browser::HtmlDocument& doc, browser::PageView& view,
           std::function<int()> scroll_bar_width, PasteObserver* observer, PassCallback on_pass,
           const CaptureOptions& options)
      : page_(doc),
        view_(view),
        scroll_bar_width_(std::move(scroll_bar_width)),
        observer_(observer),
        on_pass_(std::move(on_pass)),
        scale_(std::max(options.scale, 1)),
        selector_(options.selector),
        clip_(options.clip),
        part_(!selector_.empty() || clip_),
        alpha_(options.alpha) {}
  // Still holding the picture here means the capture failed.
  ~Capturer() {
    copier_.Wait();
    if (image_ && observer_) observer_->Abandon();
  }

  Task<std::unique_ptr<PageImage>> Run() {
    co_return co_await Staged<std::unique_ptr<PageImage>>(view_, selector_,
                                                          [this] { return Capture(); });
  }

 private:
  // The capture itself, on the staged page.
  Task<std::unique_ptr<PageImage>> Capture() {
    co_await ScrollTo(0, 0);
    box_ = co_await page_.Box();
    int32_t height = co_await page_.Read(browser::PageMetric::ScrollHeight);
    const int32_t width = co_await page_.Read(browser::PageMetric::ScrollWidth);
    if (box_) {
      // The box's content is laid out in full: the page is taller by its overflow.
      box_range_ =
          std::max(co_await page_.Read(browser::PageMetric::BoxScrollHeight) - box_->height, 0);
      height = int32_t(std::min<int64_t>(int64_t(std::max(height, 0)) + box_range_,
                                         std::numeric_limits<int32_t>::max()));
    }
    area_ = {0, 0, width, height};
    if (!selector_.empty()) {
      area_ = ElementPart(co_await page_.Find(selector_), selector_, width, height);
    }
    if (clip_) area_ = ClipPart(*clip_, width, height);
    // The picture's size in its own pixels, which its limits count.
    const int64_t image_width = int64_t(area_.width) * scale_;
    const int64_t image_height = int64_t(area_.height) * scale_;
    if (image_width > std::numeric_limits<int>::max() ||
        image_height > std::numeric_limits<int>::max()) {
      throw SaveError::ForPage(SaveError::Kind::OutOfMemory, image_width, image_height);
    }
    if (observer_) observer_->BeforeImage(int(image_width), int(image_height));
    try {
      image_ = std::make_unique<PageImage>(int(image_width), int(image_height), alpha_);
    } catch (const std::bad_alloc&) {
      throw SaveError::ForPage(SaveError::Kind::OutOfMemory, image_width, image_height);
    }

    const int32_t scroll_height = co_await page_.Read(browser::PageMetric::ScrollHeight);
    const int32_t view_height = co_await page_.Read(browser::PageMetric::ViewHeight);
    const int32_t scroll_width = co_await page_.Read(browser::PageMetric::ScrollWidth);
    const int32_t view_width = co_await page_.Read(browser::PageMetric::ViewWidth);
    // An element is covered from its own corner on, the page from its own.
    const int32_t extent_height = part_ ? area_.height : scroll_height;
    const int32_t extent_width = part_ ? area_.width : scroll_width;
    const int64_t rows = StepCount(extent_height, view_height);
    const int64_t columns = StepCount(extent_width, view_width);
    extent_ = {extent_width, extent_height, view_width, view_height};
    if (part_) co_await ScrollTo(area_.left, box_ ? 0 : area_.top);

    for (int64_t column = 0;; ++column) {
      if (box_) {
        co_await BoxColumn(view_height, scroll_height);
      } else {
        co_await Column(rows);
      }
      const int32_t view_now = co_await page_.Read(browser::PageMetric::ViewWidth);
      const int32_t left = co_await page_.Read(browser::PageMetric::ScrollLeft);
      co_await ScrollTo(NextPosition(view_now, left, scroll_bar_width_()), box_ ? 0 : area_.top);
      if (stopped_) throw SaveError(SaveError::Kind::Cancelled);
      // A column where the view could not move right would render the same
      // places again: every page as wide as the view counts two columns, and
      // tiny views count thousands. Past the counted columns, go on while the
      // view still moves right inside the picture.
      const int32_t now = co_await page_.Read(browser::PageMetric::ScrollLeft);
      if (now <= left || column + 1 >= max_columns_) break;
      if (column >= columns && now >= area_.left + area_.width) break;
    }
    copier_.Wait();
    co_return std::move(image_);
  }

  Task<void> Column(int64_t rows) {
    column_passes_ = 0;
    int32_t top = 0;
    for (int64_t pass = 0; pass < rows + 2 && GoOn(); ++pass) {
      const int32_t previous = top;
      top = co_await Pass();
      if (pass > 0 && top == previous) break;  // a repeat of the bottom ends the column
      if (part_ && next_top_ >= area_.top + area_.height) break;  // past the part
    }
    // The counted passes fall short on tall pages and tiny views; and a last
    // step cut short by the page's end still needs its rendering. So go on
    // while the view still moves down, inside the picture.
    while (!stopped_) {
      const int32_t now = co_await page_.Read(browser::PageMetric::ScrollTop);
      if (now <= top || now >= area_.top + area_.height || !GoOn()) break;
      top = co_await Pass();
    }
  }

  // A column over a page whose content scrolls in its box rather than as a
  // document. The picture holds the page as if the box were as tall as its
  // content: what is above the box, the box's content from its top to its end,
  // then what is below it. The document goes down to where the box shows
  // whole, the box then from its top to its end, then the document on to its
  // end with the box at its end. Each rendering lands at the document's and the
  // box's positions added together, and of its rows only those that show the
  // page so: what is above the box only with the box at its top, what is below
  // it only with the box at its end. The page's stage keeps what lies beside
  // the box where the box's top shows it.
  Task<void> BoxColumn(int32_t view_height, int32_t scroll_height) {
    column_passes_ = 0;
    const browser::ScrollBox& box = *box_;
    const int32_t x = co_await page_.Read(browser::PageMetric::ScrollLeft);
    const int64_t inside = std::max(int64_t(view_height) - 4, int64_t(0));
    const int64_t area_end = int64_t(area_.top) + area_.height;
    const int bar = scroll_bar_width_();
    // The document's place while the box scrolls: as high as shows the box whole.
    const int64_t wanted =
        std::clamp<int64_t>(int64_t(box.top) + box.height - inside, 0, std::max(box.top, 0));
    co_await ScrollTo(x, wanted);
    const int32_t stand = co_await page_.Read(browser::PageMetric::ScrollTop);
    if (max_rows_ == kUnbounded) {
      const int64_t below = std::max(scroll_height - inside - stand, int64_t(0));
      max_rows_ = Places(stand, view_height, bar) +
                  Places(int32_t(box_range_), box.height + 4, bar) +
                  Places(int32_t(below), view_height, bar);
      max_columns_ = Places(extent_.width, extent_.view_width, bar);
    }
    if (co_await page_.Read(browser::PageMetric::BoxScrollTop) != 0) co_await ScrollBoxTo(0);

    // The document down to that place, the box at its top.
    if (area_.top < stand) {
      int64_t next = area_.top;
      while (GoOn()) {
        co_await ScrollTo(x, next);
        next = NextPosition(view_height, (co_await BoxPass()).first, bar);
        if (next >= stand || next >= area_end) break;  // the box's first pass renders the rest
      }
      if (stopped_ || next >= area_end) co_return;
      co_await ScrollTo(x, stand);
    }

    // The box from its top, or from where the part asked for begins.
    const int64_t first = std::clamp<int64_t>(int64_t(area_.top) - box.top, 0, box_range_);
    if (first > 0) co_await ScrollBoxTo(first);
    int32_t box_top = -1;
    while (GoOn()) {
      const int32_t previous = box_top;
      box_top = (co_await BoxPass()).second;
      if (box_top >= box_range_ || box_top <= previous) break;
      const int64_t next = NextPosition(box.height + 4, box_top, scroll_bar_width_());
      if (int64_t(box.top) + next >= area_end) co_return;
      co_await ScrollBoxTo(next);
    }

    // The rest of the document, the box at its end.
    int64_t doc_top = stand;
    while (!stopped_ && scroll_height - inside > doc_top &&
           doc_top + box_range_ + inside < area_end && GoOn()) {
      co_await ScrollTo(x, NextPosition(view_height, int32_t(doc_top), scroll_bar_width_()));
      const int32_t top = co_await page_.Read(browser::PageMetric::ScrollTop);
      if (top <= doc_top) break;
      co_await BoxPass();
      doc_top = top;
    }
  }

  // As ScrollTo, for the page's box.
  Task<void> ScrollBoxTo(int64_t top) {
    co_await page_.ScrollBox(top);
    co_await view_.SettleAfterScroll();
  }

  // Renders the view and pastes the rows of it that show the page with its box
  // laid out in full (see BoxColumn). Returns the document's and the box's
  // vertical positions it rendered at.
  Task<std::pair<int32_t, int32_t>> BoxPass() {
    auto [tile, left, top] = co_await Render();
    const int32_t box_top = co_await page_.Read(browser::PageMetric::BoxScrollTop);
    const auto view_row = [top](int64_t page_row) {
      return int(std::clamp<int64_t>(page_row - top, 0, std::numeric_limits<int>::max()));
    };
    ViewRows rows;
    if (box_top > 0) rows.first = view_row(box_->top);
    if (box_top < box_range_) rows.end = view_row(int64_t(box_->top) + box_->height);
    Paste(std::move(tile), left, int64_t(top) + box_top, rows);
    co_return std::pair<int32_t, int32_t>{top, box_top};
  }

  // Whether one more pass is to be made in this column: within the bound, and
  // not stopped by the caller.
  bool GoOn() {
    if (stopped_ || column_passes_ >= max_rows_) return false;
    const int64_t most = max_rows_ == kUnbounded ? 0 : max_rows_ * max_columns_;
    if (on_pass_ && !on_pass_(done_, most)) stopped_ = true;
    return !stopped_;
  }

  // One rendering of the view as it is, counted, with the document's
  // position it shows.
  struct Rendering {
    browser::Tile tile;
    int32_t left, top;
  };
  Task<Rendering> Render() {
    ++column_passes_;
    ++done_;
    const int32_t tile_height = co_await page_.Read(browser::PageMetric::ViewHeight);
    const int32_t tile_width = co_await page_.Read(browser::PageMetric::ViewWidth);
    browser::Tile tile = co_await view_.Draw(tile_width, tile_height, scale_);
    const int32_t top = co_await page_.Read(browser::PageMetric::ScrollTop);
    const int32_t left = co_await page_.Read(browser::PageMetric::ScrollLeft);
    co_return Rendering{std::move(tile), left, top};
  }

  // Renders the view, pastes it where it sits on the page and scrolls down.
  // Returns the vertical position it rendered at.
  Task<int32_t> Pass() {
    auto [tile, x, y] = co_await Render();
    Paste(std::move(tile), x, y);

    const int32_t view_height = co_await page_.Read(browser::PageMetric::ViewHeight);
    const int32_t top = co_await page_.Read(browser::PageMetric::ScrollTop);
    const int bar = scroll_bar_width_();
    if (max_rows_ == kUnbounded) {
      // Every rendering but a column's or a row's first moves the view on by a
      // whole step, so no capture needs more than this; it bounds the work on
      // tiny views and on pages that grow while they are scrolled.
      max_rows_ = Places(extent_.height, extent_.view_height, bar);
      max_columns_ = Places(extent_.width, extent_.view_width, bar);
    }
    const int64_t next = NextPosition(view_height, top, bar);
    next_top_ = next;
    const int32_t left = co_await page_.Read(browser::PageMetric::ScrollLeft);
    co_await ScrollTo(left, next);
    co_return top;
  }

  // Every scroll lets the page show what the new position should show before
  // anything is read or rendered there.
  Task<void> ScrollTo(int64_t x, int64_t y) {
    co_await page_.Scroll(x, y);
    co_await view_.SettleAfterScroll();
  }

  // Page point (x, y) goes to its place in the picture. The copy goes on while
  // the next tile is asked for; whoever looks at the image first waits for it.
  void Paste(browser::Tile tile, int64_t x, int64_t y, ViewRows rows = {}) {
    const int64_t image_x = (x - area_.left) * scale_;
    const int64_t image_y = (y - area_.top) * scale_;
    const auto clamp = [](int64_t value) {
      return int(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                     std::numeric_limits<int>::max()));
    };
    copier_.Wait();
    if (observer_) observer_->BeforePaste(*image_, tile, clamp(image_x), clamp(image_y));
    if (rows.first > 0) rows.first = clamp(int64_t(rows.first) * scale_);
    if (rows.end != ViewRows().end) rows.end = clamp(int64_t(std::max(rows.end, 0)) * scale_);
    copier_.Start(std::move(tile), *image_, clamp(image_x), clamp(image_y), rows);
  }

  PageAccess page_;
  browser::PageView& view_;
  const std::function<int()> scroll_bar_width_;
  PasteObserver* observer_;
  const PassCallback on_pass_;
  const int scale_;
  const std::string selector_;
  const std::optional<PageRect> clip_;
  const bool part_;  // a part of the page rather than all of it
  const bool alpha_;
  // The part of the page the picture holds, in page pixels.
  PageRect area_ = {};
  // The box the page scrolls its content in, and how far it scrolls.
  std::optional<browser::ScrollBox> box_;
  int64_t box_range_ = 0;
  int64_t next_top_ = 0;  // where the last pass sent the view
  std::unique_ptr<PageImage> image_;
  TileCopier copier_;  // after the image: gone before it
  static constexpr int64_t kUnbounded = std::numeric_limits<int64_t>::max();
  struct {
    int32_t width, height, view_width, view_height;
  } extent_ = {};
  // Known from the first step on, which reads the scroll bar's width.
  int64_t max_rows_ = kUnbounded;
  int64_t max_columns_ = kUnbounded;
  int64_t done_ = 0;  // renderings made
  int64_t column_passes_ = 0;
  bool stopped_ = false;
};

}  // namespace

Task<std::unique_ptr<PageImage>> CapturePage(browser::HtmlDocument& doc, browser::PageView& view,
                                             std::function<int()> scroll_bar_width,
                                             PasteObserver* observer, PassCallback on_pass,
                                             CaptureOptions options) {
  Capturer capturer(doc, view, std::move(scroll_bar_width), observer, std::move(on_pass), options);
  co_return co_await capturer.Run();
}

}  // namespace vidrelle::capture
