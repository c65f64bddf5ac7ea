// The embedded browser as the rest of the program sees it. The capture and the
// window logic use only these interfaces, so tests can put a scripted browser in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/task.h"

namespace vidrelle::browser {

// Failure of a browser operation. The message is already trimmed of trailing
// blanks, control characters and periods.
class BrowserError : public std::runtime_error {
 public:
  // What went wrong, for callers that tell the user in their own words.
  // PageChanged: another page came while the call waited; NoDocument: the page
  // has no root element, so nothing to read or draw.
  enum class Kind { Other, NoAnswer, ProcessEnded, PageChanged, NoDocument };
  explicit BrowserError(const std::string& message, Kind kind = Kind::Other, int seconds = 0);
  Kind kind() const { return kind_; }
  // For NoAnswer: how long the call waited.
  int seconds() const { return seconds_; }

 private:
  Kind kind_;
  int seconds_;
};

// The text of a ProcessEnded error.
inline constexpr char kProcessEndedText[] = "网页的进程已结束";

// Removes trailing blanks, control characters and periods from an error text.
std::string TrimErrorText(const std::string& text);

// One rendering of the view with its frame, as a capture pastes it: page point
// (ScrollLeft, ScrollTop) at pixel (frame, frame), a band `frame` pixels wide
// around the view in the frame's colour. The rendering's pixels lie over that
// as the engine gave them, kept until the paste copies them once; what they do
// not cover is white.
class Tile {
 public:
  // 32-bit pixels, 0x??RRGGBB in native byte order (cairo's layout): the top
  // byte is ignored unless `premultiplied`. Their top left pixel lies at tile pixel (x, y);
  // whatever falls outside the tile is not part of it.
  struct Pixels {
    std::shared_ptr<const void> owner;  // keeps `data` alive
    const uint32_t* data = nullptr;
    int x = 0, y = 0;
    int width = 0, height = 0;
    size_t stride = 0;  // pixels from one row to the next
    // The top byte is the alpha, the colour premultiplied by it (cairo's ARGB32).
    bool premultiplied = false;
  };

  Tile() = default;
  // Nothing rendered: the frame's band around white.
  Tile(int width, int height, int frame, uint32_t frame_colour);
  Tile(int width, int height, int frame, uint32_t frame_colour, Pixels pixels);
  // A tile covered by pixels of its own, width * height of them row by row.
  Tile(int width, int height, int frame, std::vector<uint32_t> pixels);

  int width() const { return width_; }
  int height() const { return height_; }
  int frame() const { return frame_; }
  uint32_t frame_colour() const { return frame_colour_; }
  const Pixels& pixels() const { return pixels_; }
  // 0x00RRGGBB, for a pixel inside the tile.
  uint32_t pixel(int x, int y) const;

 private:
  int width_ = 0;
  int height_ = 0;
  int frame_ = 0;
  uint32_t frame_colour_ = 0;
  Pixels pixels_;
};

// What a capture reads of the page: the scrolling element's extent and
// position, and the view with its frame.
enum class PageMetric {
  ScrollHeight,
  ScrollWidth,
  ScrollTop,
  ScrollLeft,
  ViewHeight,  // the view with its 2-pixel frame
  ViewWidth,
  // The content height and scroll position of the page's scroll box (see
  // HtmlDocument::Box); 0 when the page has none.
  BoxScrollHeight,
  BoxScrollTop,
};

// The name of a metric, for messages and logs.
const char* PageMetricName(PageMetric metric);

// The document's scrolling element.
class ScrollingElement {
 public:
  virtual ~ScrollingElement() = default;
  // A value that is not a number, or not one an int32_t holds, raises BrowserError.
  virtual Task<int32_t> Read(PageMetric metric) = 0;
};

// The window the document is shown in.
class PageWindow {
 public:
  virtual ~PageWindow() = default;
  // Scrolls at once; the engine clamps to the scrollable range.
  virtual Task<void> ScrollTo(int32_t x, int32_t y) = 0;
  // Scrolls the page's scroll box at once, clamped likewise; nothing without one.
  virtual Task<void> ScrollBoxTo(int32_t top) = 0;
};

// Renders the page and stages it for a capture.
class PageView {
 public:
  virtual ~PageView() = default;
  // Renders the view as it is now: for a view of width x height as read
  // (ViewWidth, ViewHeight), a tile with the 2-pixel frame around the view's
  // inside at `scale` tile pixels per page pixel, page point (ScrollLeft,
  // ScrollTop) at tile pixel (2, 2). The engine's pixels are not copied where
  // they are at the tile's scale already. Failures are not reported; the tile
  // inside the frame is then white.
  virtual Task<Tile> Draw(int width, int height, int scale) = 0;

  // A capture draws the page as it stands when nothing is pinned to the view and
  // everything that waits for scrolling has come in. These points let the page
  // be put in that state and back; the capture calls them in this order.
  // Before the first scroll: content that waits for scrolling is brought in and
  // elements pinned to the view are unpinned. A page whose content scrolls in
  // a box rather than as a document gets that box as its scroll box (see
  // HtmlDocument::Box), or the element `selector` matches when it scrolls.
  virtual Task<void> BeginCapture(std::string selector) = 0;
  // After every scroll of the capture, before the next rendering: the view
  // shows what this position should show, within a bounded wait.
  virtual Task<void> SettleAfterScroll() = 0;
  // At the end, after a failure too: everything changed for the capture is put
  // back; the scroll position stays.
  virtual Task<void> EndCapture() = 0;
};

// Where an element is: its border box in page pixels, from the page's top left
// corner whatever the scroll position.
struct ElementBox {
  enum class Found { Yes, None, BadSelector };
  Found found = Found::None;
  double left = 0, top = 0, right = 0, bottom = 0;
};

// A box of the page that scrolls its content in place of the document: an
// application's content pane, a reference's text column under a fixed header.
// Its inside, without border and scroll bar, in page pixels from the page's
// top left corner, with the document scrolled to its top.
struct ScrollBox {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

// A document the view renders as a page that can be scrolled and read.
class HtmlDocument {
 public:
  virtual ~HtmlDocument() = default;
  // Fetched afresh by each call: the page may replace them while it is scrolled.
  virtual std::shared_ptr<ScrollingElement> Element() = 0;
  virtual std::shared_ptr<PageWindow> Window() = 0;
  // The box of the first element that matches the CSS selector, None when none
  // does, BadSelector when the selector is not one. With a scroll box, boxes
  // count the box's content as laid out in full: what is inside it lies at its
  // content's place, what is below it lower by the content's overflow.
  virtual Task<ElementBox> FindElement(std::string selector) = 0;
  // The scroll box a capture chose when it began, while it lasts; none when the
  // document scrolls itself.
  virtual Task<std::optional<ScrollBox>> Box() = 0;
};

// The browser's current document, whatever its kind.
class Document {
 public:
  virtual ~Document() = default;
  // Raises BrowserError("Interface not supported") when it is not an HTML document.
  virtual Task<std::shared_ptr<HtmlDocument>> AsHtmlDocument() = 0;
  // The view that renders it, or nullptr when the document has none.
  virtual std::shared_ptr<PageView> View() = 0;
};

// What the view's history allows.
struct HistoryState {
  bool can_go_back = false;
  bool can_go_forward = false;
  bool operator==(const HistoryState&) const = default;
};

// The load under way, with the engine's estimate of how far it has come.
struct LoadState {
  bool loading = false;
  double progress = 0;  // from 0 to 1
  bool operator==(const LoadState&) const = default;
};

// The user's request to stop a stretch of work that waits for the page, such
// as a save: made where that work starts and owned there. While it lives, a
// stop asked for goes to the browser's calls under way and to come.
class StopRequest {
 public:
  virtual ~StopRequest() = default;
  // The user wants the work stopped. A call then goes on only while its page
  // answers: one whose page does not answer a short check fails at once.
  virtual void RequestStop() = 0;
  virtual bool stop_requested() const = 0;
};

class Browser {
 public:
  virtual ~Browser() = default;
  // Starts loading and returns at once.
  virtual void Navigate(const std::string& url) = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void Refresh() = 0;
  // Stops the load under way; the view keeps what it shows.
  virtual void Stop() = 0;
  // The load under way now; by default as last reported.
  virtual LoadState Loading() { return load_state_; }
  // The address of the page on show, or "" when there is none.
  virtual std::string CurrentAddress() = 0;
  // The current document, or nullptr when there is none.
  virtual std::shared_ptr<Document> CurrentDocument() = 0;
  // Ends the page's process if the page still does not answer (see
  // OnPageAnswering); an address asked for meanwhile is then opened.
  virtual void EndPage() = 0;
  // Begins a stretch of work that may be asked to stop; it ends when the
  // object goes. By default the object only keeps the request.
  virtual std::unique_ptr<StopRequest> BeginStoppable();

  // What the history allows, as last reported.
  HistoryState history() const { return history_; }
  // For implementations: keeps `state` and raises OnHistoryChange when it
  // differs from the last one reported.
  void ReportHistory(HistoryState state);
  // For implementations: keeps `state` and raises OnLoadingChange when it
  // differs from the last one reported.
  void ReportLoading(LoadState state);

  // Raised when going back or forward becomes possible or impossible.
  std::function<void(HistoryState)> OnHistoryChange;
  // Raised when a load starts, comes further or ends.
  std::function<void(LoadState)> OnLoadingChange;
  // Raised with false when the page stops answering (a script that never ends
  // holds it), again when the user asks it for something meanwhile, and with
  // true once it answers or has ended.
  std::function<void(bool answering)> OnPageAnswering;
  // Raised with the address when the view refuses to download a file: the
  // program writes no file but the pictures the user names.
  std::function<void(const std::string& address)> OnDownloadRefused;

 private:
  HistoryState history_;
  LoadState load_state_;
};

}  // namespace vidrelle::browser
