// What a WebKitBrowser and the page objects it hands out share: the web view,
// the calls into its page, the page's health, its scroll position and the
// reports to the browser's owner.
#pragma once

#include <cairo.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser.h"
#include "browser/engine_calls_gtk.h"
#include "browser/glib_owners.h"
#include "browser/page_health.h"
#include "browser/report_queue_gtk.h"
#include "browser/script_resources_gtk.h"
#include "browser/scroll_position_gtk.h"

namespace vidrelle::browser {

// Paints with the colour of the frame around the web view.
void SetFrameColour(cairo_t* cr);

// Page objects hold the host weakly, so they fail cleanly once the browser is gone.
class WebViewHost : public std::enable_shared_from_this<WebViewHost> {
 public:
  explicit WebViewHost(Browser& owner);
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // Connects the signal handlers to `view` and takes it over.
  void Attach(WebKitWebView* view);
  // Disconnects everything and drops the queued reports; the view is handed back.
  GObjectPtr<WebKitWebView> Detach();

  // A page that cannot be opened is shown as the program's error page; off, the
  // failure is left to whoever watches the view's loads.
  void ShowErrorPages(bool show) { error_pages_ = show; }
  bool shows_error_pages() const { return error_pages_; }

  // Null once the browser is gone.
  WebKitWebView* view() const { return view_.get(); }
  const PageHealth& health() const { return health_; }
  ScrollPositionCache& position() { return position_; }
  EngineCalls& calls() { return calls_; }
  // The stop request of the work under way, while one lives (see
  // Browser::BeginStoppable); its calls hear of a stop.
  std::unique_ptr<StopRequest> BeginStoppable();
  bool stop_requested() const;

  // Starts a navigation and keeps it to be redone: one asked for while the page
  // does not answer is redone once the page has been ended.
  void Request(std::function<void(WebKitWebView*)> navigation);
  // Ends the page's process if it still does not answer.
  void EndPage();
  // Stops the load under way; a navigation held by a page that does not answer
  // is then not redone.
  void StopLoading();
  LoadState Loading() const;

  // Raises BrowserError when the browser is gone, the page's process has ended
  // or the page does not answer.
  void CheckUsable();
  // Marks the page as not answering and reports it; a page still marked is
  // reported again, since the user has asked it for something.
  void NotAnswering(int seconds_waited);
  // Runs `script` once the same page answers again.
  void RunWhenAnswering(const ScriptCall* script) { health_.RunWhenAnswering(script); }

  // The metric's value, NaN where it is not a number; the scroll position takes
  // a round trip only when none is kept.
  Task<double> Read(PageMetric metric);
  // Scrolls at once and keeps the position reached, in one round trip; with
  // `in_box`, the capture's box to y. A capture stage on the page puts itself
  // in place in the same call.
  Task<void> ScrollTo(int32_t x, int32_t y, bool in_box = false);
  // Whether the last scroll left the capture stage in place with nothing to
  // wait for; asked once per scroll.
  bool TakeStageReady() { return std::exchange(stage_ready_, false); }
  // Takes [scrollTop, scrollLeft] from a script's value while the view is there.
  void KeepPosition(JSCValue* pair);
  // The view's allocated size with the frame around it.
  std::pair<int, int> FramedViewSize() const;

 private:
  // The page answers again, or another has come (`same_page` false): calls go to
  // it again, and a script left for that moment runs on the same page.
  void AnswersAgain(bool same_page);
  // A page whose process has ended leaves the view unpainted. A notice stands in
  // under the page's address, so that Refresh loads the page again.
  void ShowEndedNotice(bool by_user);
  // A probe whose answer shows that the page answers again.
  void StartProbe();
  void ReportHistory();
  void ShowRefusedAddress();
  void ReportLoading();

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                               gpointer data);
  static void OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                               gpointer data);
  static void OnLoadProgress(WebKitWebView*, GParamSpec*, gpointer data);
  static void OnResponsiveChanged(WebKitWebView*, GParamSpec*, gpointer data);
  static void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);

  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<WebKitBackForwardList> history_;
  std::vector<gulong> view_handlers_;
  gulong history_handler_ = 0;
  // The address of the page committed last: the engine forgets it when its process crashes.
  std::string address_;
  // Redoes the navigation asked for last, until a page commits.
  std::function<void()> requested_;
  PageHealth health_;
  ScrollPositionCache position_;
  bool stage_ready_ = false;
  bool navigation_pending_ = false;  // asked for or started, its page not committed yet
  class Stop;
  Stop* stop_ = nullptr;
  bool error_pages_ = true;
  std::shared_ptr<ReportQueue> reports_;
  std::function<void(const std::string&)> refused_download_;
  EngineCalls calls_;
};

}  // namespace vidrelle::browser
