// The current page behind the document interfaces: the document, its scrolling
// element, its window and its view, each reaching the page through the browser's
// web view host.
#pragma once

#include <memory>

#include "browser/browser.h"
#include "browser/capture_stage_gtk.h"
#include "browser/web_view_host_gtk.h"

namespace vidrelle::browser {

// The host as a page object made for the page on show reaches it. Once the web
// process that showed that page has ended, the object fails for good: a capture
// must not go on over the page reloaded in a new process.
class PageHandle {
 public:
  PageHandle(const std::shared_ptr<WebViewHost>& host);  // NOLINT: made implicitly
  // The host, or BrowserError("The browser is closed") once the browser is gone,
  // or a ProcessEnded error once the page's process has ended.
  std::shared_ptr<WebViewHost> Host() const;
  // Runs `script` once the page answers again, if the browser is still there.
  void RunWhenAnswering(const ScriptCall* script) const;

 private:
  std::weak_ptr<WebViewHost> host_;
  unsigned interruptions_;  // the host's count when the object was made
};

class WebKitDocument : public Document {
 public:
  explicit WebKitDocument(PageHandle page) : page_(std::move(page)) {}
  Task<std::shared_ptr<HtmlDocument>> AsHtmlDocument() override;
  std::shared_ptr<PageView> View() override;

 private:
  PageHandle page_;
};

class WebKitPageView : public PageView {
 public:
  explicit WebKitPageView(PageHandle page);
  Task<Tile> Draw(int width, int height, int scale) override;
  Task<void> BeginCapture(std::string selector) override;
  Task<void> SettleAfterScroll() override;
  Task<void> EndCapture() override;

 private:
  Task<JSValuePtr> RunStage(const ScriptCall& script, VariantPtr arguments);

  PageHandle page_;
  CaptureStage stage_;
};

}  // namespace vidrelle::browser
