// Renders a whole page, the parts outside the view included, by scrolling the
// view over it and pasting each rendering at its place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browser/browser.h"
#include "capture/page_image.h"
#include "capture/page_part.h"
#include "capture/save_error.h"

namespace vidrelle::capture {

// Follows the picture while a capture fills it.
class PasteObserver {
 public:
  virtual ~PasteObserver() = default;
  // Before the picture of the page's size is made: may raise to refuse it.
  virtual void BeforeImage(int width, int height) = 0;
  // Before a rendering is pasted with its view's corner, tile pixel (frame,
  // frame), at image pixel (x, y).
  virtual void BeforePaste(const PageImage& image, const browser::Tile& tile, int x, int y) = 0;
  // The capture failed: the picture is freed right after this returns.
  virtual void Abandon() = 0;
};

// Called before each rendering with the number done so far and the most the
// capture can take (0 before the first is done); false stops the capture.
using PassCallback = std::function<bool(int64_t done, int64_t most)>;

// What a capture takes of the page, and at what density.
struct CaptureOptions {
  // Picture pixels per page pixel each way, rendered at that density: the page
  // is laid out as at 1.
  int scale = 1;
  // Not empty: only the border box of the first element that matches this CSS
  // selector, rounded outward to whole pixels and clipped to the page, measured
  // once the page is staged. No match raises SaveError(NoElement), a
  // selector that is not one SaveError(BadSelector), a box with nothing in the
  // page SaveError(EmptyElement).
  std::string selector;
  // Instead of a selector: this rectangle, cut to the page once the page is
  // staged. One with nothing in the page raises SaveError(ClipOutsidePage).
  std::optional<PageRect> clip = std::nullopt;
  // The picture keeps the renderings' transparency in an alpha plane.
  bool alpha = false;
};

// Scrolls the document's window over the page and returns the picture of the
// whole page, or of the part `options` asks for. scroll_bar_width is asked at
// every step: the steps keep that margin plus a few pixels so that consecutive
// renderings overlap. The view
// object stages the page for the capture (begin, settle after every scroll,
// end, the end after a failure too). Leaves the window scrolled wherever the
// last step put it. Browser failures propagate; a page image too large for
// the memory the system can give raises SaveError(OutOfMemory) before any of
// it is taken, a stop by `on_pass` SaveError(Cancelled) once the view is back
// at the top.
Task<std::unique_ptr<PageImage>> CapturePage(browser::HtmlDocument& doc, browser::PageView& view,
                                             std::function<int()> scroll_bar_width,
                                             PasteObserver* observer, PassCallback on_pass,
                                             CaptureOptions options);
// The whole page, at 1. Not a coroutine itself: a braced CaptureOptions made
// inside a co_await is destroyed twice by GCC 12 (see platform/task.h).
inline Task<std::unique_ptr<PageImage>> CapturePage(browser::HtmlDocument& doc,
                                                    browser::PageView& view,
                                                    std::function<int()> scroll_bar_width,
                                                    PasteObserver* observer = nullptr,
                                                    PassCallback on_pass = {}) {
  return CapturePage(doc, view, std::move(scroll_bar_width), observer, std::move(on_pass),
                     CaptureOptions());
}

}  // namespace vidrelle::capture
