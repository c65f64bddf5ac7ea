// What a WebKitBrowser and the page objects it hands out share: the view, the
// calls into its page, and the reports of what the history allows.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/engine_wait_gtk.h"
#include "browser/glib_owners.h"
#include "browser/script_resources_gtk.h"
#include "browser/webkit_browser_gtk.h"

namespace vidrelle::browser {

// Paints with the colour of the frame around the web view.
void SetFrameColour(cairo_t* cr);

// The objects hold the state weakly, so they fail cleanly once the browser is gone.
struct WebKitBrowser::State : std::enable_shared_from_this<WebKitBrowser::State> {
  GObjectPtr<WebKitWebView> view;  // null once the browser is gone
  IWebBrowser* owner = nullptr;
  GObjectPtr<WebKitBackForwardList> history;
  std::vector<gulong> view_handlers;
  gulong history_handler = 0;

  // The page's process has ended; until another page starts loading, the view
  // shows at most our notice, and document objects fail.
  bool process_gone = false;
  // Loads of our notice that have not started yet: they keep process_gone.
  unsigned notice_loads = 0;
  // The address of the page committed last: the engine forgets it when its process crashes.
  std::string address;
  // The page has not answered a call in time, or the engine found its process
  // unresponsive; calls fail at once until it answers again.
  bool not_answering = false;
  int no_answer_seconds = 0;  // how long the call that found it waited; 0: the engine found it
  // A call into our world that could not run while the page did not answer (the
  // capture stage's end), run once the same page answers again.
  const ScriptCall* script_when_answering = nullptr;
  // Redoes the navigation asked for last, until a page commits: one asked for
  // while the page did not answer is redone once the page has been ended.
  std::function<void()> requested;
  // How long one call may wait for the engine.
  int reply_limit_ms = kReplyTimeLimitMs;
  // Counts what ends every pending wait: a crashed web process, the browser's end.
  unsigned interruptions = 0;
  // Counts committed loads. An answer from the page a load replaces may never come:
  // the engine can park that page in another process.
  unsigned commits = 0;

  // scrollTop and scrollLeft of the scrolling element from one round trip
  // (NaN where not a number), served until the next wait or until the main
  // loop runs: before either, neither we nor the user can have scrolled the
  // page, and a scroll of its own would be seen no sooner.
  bool has_position = false;
  double position[2] = {0, 0};
  guint position_expiry = 0;

  bool reported_back = false;
  bool reported_forward = false;
  std::deque<std::pair<int32_t, bool>> pending_events;
  guint delivery_source = 0;

  // Connects the signal handlers to `view` and takes it over.
  void Attach(WebKitWebView* new_view);
  // Disconnects everything and drops the queued reports; the view is handed back.
  GObjectPtr<WebKitWebView> Detach();

  // Raises BrowserError when the browser is gone, the page's process has ended
  // or the page does not answer.
  void CheckUsable();
  // Marks the page as not answering and reports it; a page still marked is
  // reported again, since the user has asked it for something.
  void NotAnswering(int seconds_waited);
  // The page answers again, or another has come (`same_page` false): calls go to
  // it again, and a script left for that moment runs on the same page.
  void AnswersAgain(bool same_page);
  BrowserError NoAnswerError() const;
  // A page whose process has ended leaves the view unpainted. A notice stands in
  // under the page's address, so that Refresh loads the page again.
  void ShowEndedNotice(bool by_user);
  // The view's allocated size with the frame around it.
  std::pair<int, int> FramedViewSize() const;

  // Starts an asynchronous engine call through `start` and runs the main loop until
  // its answer comes, which it returns for the matching finish function. The
  // call may wait reply_limit_ms, or `least_ms` when that is longer.
  GObjectPtr<GAsyncResult> WaitFor(const StartRequest& start, int least_ms = 0);
  // The same for several calls, started one after the other and waited for together.
  std::vector<GObjectPtr<GAsyncResult>> WaitForAll(const std::vector<StartRequest>& starts,
                                                   int least_ms = 0);
  // Runs `script` in the main frame, with `arguments` (a{sv}, may be null) as its
  // parameters.
  JSValuePtr CallFunction(const ScriptCall& script, GVariant* arguments, int least_ms = 0);
  // Renders the view; the position it shows is kept on the way.
  SurfacePtr Snapshot();

  // scrollTop (index 0) or scrollLeft (1); a round trip only when none is kept.
  double ScrollPosition(int index);
  // scrollHeight or scrollWidth, by that name.
  double ScrollSize(const char* property);
  // Scrolls at once and keeps the position reached, in one round trip.
  void ScrollTo(int32_t x, int32_t y);

 private:
  // Whether a page asked to stop still answers: a script call of our own that
  // must answer within kStopCheckMs.
  struct StopCheck {
    bool started = false;
    std::shared_ptr<bool> answered = std::make_shared<bool>(false);
    guint timer = 0;  // 0 once the check's time is up
    void Start(State& state);
    bool Failed() const;
    ~StopCheck();
  };

  // Starts `script` as CallFunction does; `arguments` must live until the answer.
  StartRequest Script(const ScriptCall& script, GVariant* arguments);
  // The script's value from its answer, or BrowserError with its error.
  JSValuePtr ScriptValue(GAsyncResult* result);
  // Takes [scrollTop, scrollLeft] from a script's value; anything else keeps nothing.
  void KeepPosition(JSCValue* pair);
  void ForgetPosition();
  static gboolean ExpirePosition(gpointer data);

  // Sends a script of our own that only answers; `on_answer` runs if it does.
  void Probe(std::function<void()> on_answer);
  // A probe whose answer shows that the page answers again.
  void StartProbe();
  // Queues a report for OnPageAnswering, replacing one still queued.
  void ReportAnswering(bool answering);

  void UpdateCommandState();
  void ScheduleDelivery();
  static gboolean DeliverOne(gpointer data);

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static void OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                               gpointer data);
  static void OnResponsiveChanged(WebKitWebView*, GParamSpec*, gpointer data);
  static void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer);
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer);
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer);
  static gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer);
};

}  // namespace vidrelle::browser
