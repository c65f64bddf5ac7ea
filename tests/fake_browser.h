// A scripted browser for capture tests: a page whose colour at each point is
// known, a view that scrolls over it with the engine's clamping, and a log of
// every call the capture makes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser.h"

namespace vidrelle::testing {

// The page's colour at page point (x, y): every point within 256 pixels has its
// own colour, and shifts by multiples of 256 change the blue byte.
inline uint32_t PageColour(int x, int y) {
  const uint32_t blue = (uint32_t(x >> 8) * 37 + uint32_t(y >> 8) * 11 + 1) & 0xFF;
  return uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | blue;
}

constexpr uint32_t kFrameColour = 0x808080;       // the 2-pixel frame around the view
constexpr uint32_t kScrollBarColour = 0xC0C0C0;   // scroll bars inside the view
constexpr uint32_t kBackgroundColour = 0xE0E0E0;  // the view beyond the page's end
constexpr uint32_t kPinnedColour = 0xFF00FF;      // a bar the page pins to the view

struct FakePage {
  int scroll_width = 0;
  int scroll_height = 0;
  int offset_width = 0;  // the view with its frame: the web view is 4 pixels smaller
  int offset_height = 0;
  int max_left = -1;  // largest scroll positions; -1: as the page and view sizes give
  int max_top = -1;
  int scroll_bar = 0;       // width of the scroll bars an overflowing page shows
  int grow_per_scroll = 0;  // the page gets this much taller at each scroll
  // A bar this high pinned to the top of the view: drawn over every rendering
  // unless the page is staged for the capture and has settled since the last scroll.
  int pinned_height = 0;
  // A box that scrolls the page's content, its inside at page point (box_left,
  // box_top), box_width x box_height, its content box_content high; none when
  // box_height is 0. The page shows it so that the page laid out in full, the
  // box as tall as its content, is PageColour everywhere but beside the box
  // below its first screen, where it is kBackgroundColour: what is below the
  // box is drawn lower by the box's overflow, and the staged page keeps what
  // is beside the box where the box's top shows it.
  int box_left = 0, box_top = 0, box_width = 0, box_height = 0, box_content = 0;
};

struct DrawRecord {
  int left, top;  // scroll position when drawn
  int tile_width, tile_height;
};

class FakeEngine {
 public:
  explicit FakeEngine(const FakePage& page) : page_(page) {}

  // --- Script ---
  int fail_on_reading = 0;  // throw BrowserError on this reading (1-based); 0: never
  bool has_document = true;
  bool html_cast_fails = false;
  bool has_view = true;
  bool begin_fails = false;     // BeginCapture throws after staging the page
  browser::ElementBox element;  // what FindElement gives for any selector
  std::string begin_selector;   // what BeginCapture was given

  // --- Record ---
  // "get <metric>", "scroll <x> <y>", "draw <w>x<h> at <left>,<top>", "begin", "settle", "end"
  std::vector<std::string> log;
  std::vector<DrawRecord> draws;
  std::vector<std::pair<int, int>> scroll_requests;
  int readings = 0;

  bool staged() const { return staged_; }
  int left() const { return left_; }
  int top() const { return top_; }
  const FakePage& page() const { return page_; }

  int32_t Read(browser::PageMetric metric) {
    ++readings;
    log.push_back(std::string("get ") + browser::PageMetricName(metric));
    if (readings == fail_on_reading) throw browser::BrowserError("Scripted failure");
    switch (metric) {
      case browser::PageMetric::ScrollHeight:
        return page_.scroll_height;
      case browser::PageMetric::ScrollWidth:
        return page_.scroll_width;
      case browser::PageMetric::ViewHeight:
        return page_.offset_height;
      case browser::PageMetric::ViewWidth:
        return page_.offset_width;
      case browser::PageMetric::ScrollTop:
        return top_;
      case browser::PageMetric::ScrollLeft:
        return left_;
      case browser::PageMetric::BoxScrollHeight:
        return HasBox() ? page_.box_content : 0;
      case browser::PageMetric::BoxScrollTop:
        return box_scroll_;
    }
    return 0;
  }

  bool HasBox() const { return page_.box_height > 0; }
  int BoxRange() const { return std::max(page_.box_content - page_.box_height, 0); }
  int box_scroll() const { return box_scroll_; }

  std::optional<browser::ScrollBox> Box() {
    log.push_back("get box");
    if (!HasBox() || !staged_) return std::nullopt;
    return browser::ScrollBox{page_.box_left, page_.box_top, page_.box_width, page_.box_height};
  }

  void ScrollBoxTo(int top) {
    log.push_back("scroll box " + std::to_string(top));
    settled_ = false;
    if (HasBox()) box_scroll_ = std::clamp(top, 0, BoxRange());
  }

  void ScrollTo(int x, int y) {
    log.push_back("scroll " + std::to_string(x) + " " + std::to_string(y));
    scroll_requests.emplace_back(x, y);
    settled_ = false;
    page_.scroll_height += page_.grow_per_scroll;
    left_ = std::clamp(x, 0, MaxLeft());
    top_ = std::clamp(y, 0, MaxTop());
  }

  void BeginCapture() {
    log.push_back("begin");
    staged_ = true;
    settled_ = false;
    if (begin_fails) throw browser::BrowserError("Scripted failure");
  }
  void SettleAfterScroll() {
    log.push_back("settle");
    settled_ = true;
  }
  void EndCapture() {
    log.push_back("end");
    staged_ = false;
    box_scroll_ = 0;
  }

  browser::Tile Draw(int width, int height) {
    log.push_back("draw " + std::to_string(width) + "x" + std::to_string(height) + " at " +
                  std::to_string(left_) + "," + std::to_string(top_) +
                  (HasBox() ? " box " + std::to_string(box_scroll_) : ""));
    draws.push_back({left_, top_, width, height});
    width = std::max(width, 0);
    height = std::max(height, 0);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int ty = 0; ty < height; ++ty) {
      for (int tx = 0; tx < width; ++tx)
        pixels[size_t(ty) * width + tx] = ViewColour(tx - 2, ty - 2);
    }
    return browser::Tile(width, height, 2, std::move(pixels));
  }

  int ViewWidth() const { return std::max(page_.offset_width - 4, 0); }
  int ViewHeight() const { return std::max(page_.offset_height - 4, 0); }
  // The web view less the scroll bars the page shows.
  int ContentWidth() const { return std::max(ViewWidth() - VerticalBar(), 0); }
  int ContentHeight() const { return std::max(ViewHeight() - HorizontalBar(), 0); }
  int MaxLeft() const {
    return page_.max_left >= 0 ? page_.max_left : std::max(page_.scroll_width - ContentWidth(), 0);
  }
  int MaxTop() const {
    return page_.max_top >= 0 ? page_.max_top : std::max(page_.scroll_height - ContentHeight(), 0);
  }

 private:
  int VerticalBar() const { return page_.scroll_height > ViewHeight() ? page_.scroll_bar : 0; }
  int HorizontalBar() const {
    return page_.scroll_width > ViewWidth() - VerticalBar() ? page_.scroll_bar : 0;
  }

  // Colour at view point (vx, vy); the frame lies outside the view.
  uint32_t ViewColour(int vx, int vy) const {
    if (vx < 0 || vy < 0 || vx >= ViewWidth() || vy >= ViewHeight()) return kFrameColour;
    if (vx >= ContentWidth() || vy >= ContentHeight()) return kScrollBarColour;
    if (vy < page_.pinned_height && !(staged_ && settled_)) return kPinnedColour;
    const int px = left_ + vx;
    const int py = top_ + vy;
    if (px >= page_.scroll_width || py >= page_.scroll_height) return kBackgroundColour;
    if (!HasBox() || py < page_.box_top) return PageColour(px, py);
    const int band_end = page_.box_top + page_.box_height;
    if (py >= band_end) return PageColour(px, py + BoxRange());
    if (px >= page_.box_left && px < page_.box_left + page_.box_width) {
      return PageColour(px, py + box_scroll_);
    }
    const int beside = staged_ ? py + box_scroll_ : py;
    return beside < band_end ? PageColour(px, beside) : kBackgroundColour;
  }

  FakePage page_;
  int left_ = 0;
  int top_ = 0;
  int box_scroll_ = 0;
  bool staged_ = false;
  bool settled_ = false;
};

class FakeBody : public browser::ScrollingElement {
 public:
  explicit FakeBody(std::shared_ptr<FakeEngine> engine) : engine_(std::move(engine)) {}
  Task<int32_t> Read(browser::PageMetric metric) override { co_return engine_->Read(metric); }

 private:
  std::shared_ptr<FakeEngine> engine_;
};

class FakeWindow : public browser::PageWindow {
 public:
  explicit FakeWindow(std::shared_ptr<FakeEngine> engine) : engine_(std::move(engine)) {}
  Task<void> ScrollTo(int32_t x, int32_t y) override {
    engine_->ScrollTo(x, y);
    co_return;
  }
  Task<void> ScrollBoxTo(int32_t top) override {
    engine_->ScrollBoxTo(top);
    co_return;
  }

 private:
  std::shared_ptr<FakeEngine> engine_;
};

class FakeView : public browser::PageView {
 public:
  explicit FakeView(std::shared_ptr<FakeEngine> engine) : engine_(std::move(engine)) {}
  // The scripted engine renders at 1 only.
  Task<browser::Tile> Draw(int width, int height, int) override {
    co_return engine_->Draw(width, height);
  }
  Task<void> BeginCapture(std::string selector) override {
    engine_->begin_selector = selector;
    engine_->BeginCapture();
    co_return;
  }
  Task<void> SettleAfterScroll() override {
    engine_->SettleAfterScroll();
    co_return;
  }
  Task<void> EndCapture() override {
    engine_->EndCapture();
    co_return;
  }

 private:
  std::shared_ptr<FakeEngine> engine_;
};

class FakeHtmlDocument : public browser::HtmlDocument {
 public:
  explicit FakeHtmlDocument(std::shared_ptr<FakeEngine> engine) : engine_(std::move(engine)) {}
  std::shared_ptr<browser::ScrollingElement> Element() override {
    return std::make_shared<FakeBody>(engine_);
  }
  std::shared_ptr<browser::PageWindow> Window() override {
    return std::make_shared<FakeWindow>(engine_);
  }
  Task<browser::ElementBox> FindElement(std::string selector) override {
    engine_->log.push_back("find " + selector);
    co_return engine_->element;
  }
  Task<std::optional<browser::ScrollBox>> Box() override { co_return engine_->Box(); }

 private:
  std::shared_ptr<FakeEngine> engine_;
};

class FakeDocument : public browser::Document {
 public:
  explicit FakeDocument(std::shared_ptr<FakeEngine> engine) : engine_(std::move(engine)) {}
  Task<std::shared_ptr<browser::HtmlDocument>> AsHtmlDocument() override {
    if (engine_->html_cast_fails) throw browser::BrowserError("Interface not supported");
    co_return std::make_shared<FakeHtmlDocument>(engine_);
  }
  std::shared_ptr<browser::PageView> View() override {
    if (!engine_->has_view) return nullptr;
    return std::make_shared<FakeView>(engine_);
  }

 private:
  std::shared_ptr<FakeEngine> engine_;
};

class FakeBrowser : public browser::Browser {
 public:
  explicit FakeBrowser(const FakePage& page) : engine(std::make_shared<FakeEngine>(page)) {}

  void Navigate(const std::string&) override {}
  void GoBack() override {}
  void GoForward() override {}
  void Refresh() override {}
  void Stop() override {}
  std::string CurrentAddress() override { return "about:blank"; }
  void EndPage() override {}
  std::shared_ptr<browser::Document> CurrentDocument() override {
    if (!engine->has_document) return nullptr;
    return std::make_shared<FakeDocument>(engine);
  }

  std::shared_ptr<FakeEngine> engine;
};

}  // namespace vidrelle::testing
