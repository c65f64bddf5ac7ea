// The embedded browser: WebKitGTK's web view behind the Browser interfaces.
#pragma once

#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser.h"
#include "browser/call_limits.h"
#include "browser/glib_owners.h"
#include "browser/script_resources_gtk.h"
#include "browser/view_frame.h"

namespace vidrelle::browser {

class WebViewHost;

class WebKitBrowser : public Browser {
 public:
  // The frame around the web view, on screen and in Draw.
  static constexpr int kFrameWidth = kViewFrameWidth;
  static constexpr uint32_t kFrameColor = kViewFrameColor;
  // How long one call into the engine may take before it fails, unless
  // SetReplyTimeLimit says otherwise.
  static constexpr int kReplyTimeLimitMs = browser::kReplyTimeLimitMs;

  // A view in `context`; null: the program's own (AppWebContext), whose site
  // data the window keeps.
  explicit WebKitBrowser(WebKitWebContext* context = nullptr);
  ~WebKitBrowser() override;
  WebKitBrowser(const WebKitBrowser&) = delete;
  WebKitBrowser& operator=(const WebKitBrowser&) = delete;

  // The web view in its frame; the owner puts it in a window and sizes it.
  Gtk::Widget& widget();
  WebKitWebView* web_view();

  // An empty address is ignored; see CompleteAddress for the rest.
  void Navigate(const std::string& url) override;
  // Headers for the request of each page Navigate opens over HTTP; the
  // engine gives no way to add them to a page's other requests.
  void SetPageHeaders(std::vector<std::pair<std::string, std::string>> headers);
  void GoBack() override;
  void GoForward() override;
  void Refresh() override;
  void Stop() override;
  // As the engine has it now, ahead of the report.
  LoadState Loading() override;
  std::string CurrentAddress() override;
  std::shared_ptr<Document> CurrentDocument() override;
  void EndPage() override;

  // Runs `script` in the private world, as the capture's own calls run, with
  // `arguments` (a{sv}, may be null); waits at least `least_ms`. Raises
  // BrowserError.
  Task<JSValuePtr> CallScript(const ScriptCall& script, GVariant* arguments, int least_ms = 0);
  // Runs `body` in the page's own world as the body of an async function whose
  // errors name `source_uri`, and waits for the promise it returns, at least
  // `least_ms`. Raises BrowserError with the engine's words for an error.
  Task<JSValuePtr> RunPageScript(std::string body, std::string source_uri, int least_ms);

  // A page that cannot be opened shows the program's error page in Chinese, under
  // its address, as a browser's own page does (the default). Off, a failed load
  // leaves the view as it was, for a caller that reports failures itself.
  void ShowErrorPages(bool show);
  bool ShowsErrorPages() const;

  // This browser's limit for one call into the engine, in ms (at least 1000:
  // the failure tells it in whole seconds).
  void SetReplyTimeLimit(int ms);

  // From now on, the browsers made in one context share one web process, as
  // the pages a page opens share its own. For a program that makes many
  // browsers one after another, such as a test program: a web process costs
  // more to start than most pages cost to show. When that process ends, it
  // ends the pages of every browser in it.
  static void ShareWebProcesses();

  // Serves "vidrelle://home/<name>" from files directly in `folder` ("vidrelle://home/"
  // is index.html). Call before the first view is created; a later call changes the folder.
  static void RegisterAppScheme(const std::string& folder);

  // The browser's calls under way and to come hear of a stop asked for
  // through the object, while it lives.
  std::unique_ptr<StopRequest> BeginStoppable() override;

 private:
  class Frame;
  std::shared_ptr<WebViewHost> host_;
  std::unique_ptr<Frame> frame_;
  std::vector<std::pair<std::string, std::string>> page_headers_;
};

}  // namespace vidrelle::browser
