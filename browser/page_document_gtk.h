// The current page behind the document interfaces: the document, its body
// element, its window and its view object, each reaching the page through the
// browser's shared state.
#pragma once

#include <memory>

#include "browser/browser.h"
#include "browser/capture_stage_gtk.h"
#include "browser/webkit_browser_gtk.h"

namespace vidrelle::browser {

// The browser's state as a document object made for the page on show sees it.
// Once the web process that showed that page has ended, the object fails for
// good: a capture must not go on over the page reloaded in a new process.
struct StateRef {
  StateRef(const std::shared_ptr<WebKitBrowser::State>& state);  // NOLINT: made implicitly
  std::weak_ptr<WebKitBrowser::State> state;
  unsigned interruptions;  // the state's count when the object was made
};

// The state, or BrowserError("The browser is closed") once the browser is gone,
// or a ProcessEnded error once the page's process has ended.
std::shared_ptr<WebKitBrowser::State> Lock(const StateRef& ref);

class PageDocument : public IDocument {
 public:
  explicit PageDocument(StateRef state) : state_(std::move(state)) {}
  std::shared_ptr<IHTMLDocument2> AsHTMLDocument2() override;
  std::shared_ptr<IViewObject> QueryViewObject() override;

 private:
  StateRef state_;
};

class ViewObject : public IViewObject {
 public:
  explicit ViewObject(StateRef state);
  void Draw(Tile& tile, int right, int bottom) override;
  void BeginCapture() override { stage_.Begin(); }
  void SettleAfterScroll() override { stage_.Settle(); }
  void EndCapture() override;

 private:
  StateRef state_;
  CaptureStage stage_;
};

}  // namespace vidrelle::browser
