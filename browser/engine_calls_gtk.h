// Calls into the page through the engine: each starts an asynchronous request
// and runs the main loop until its answer comes, within the time limit.
#pragma once

#include <webkit2/webkit2.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "browser/engine_wait_gtk.h"
#include "browser/glib_owners.h"
#include "browser/script_resources_gtk.h"

namespace vidrelle::browser {

class WebViewHost;

class EngineCalls {
 public:
  explicit EngineCalls(WebViewHost& host);

  // Counts what ends every pending wait: a crashed web process, the browser's end.
  unsigned interruptions() const { return interruptions_; }
  void Interrupt() { ++interruptions_; }
  // A load has committed. An answer from the page it replaces may never come:
  // the engine can park that page in another process.
  void Committed() { ++commits_; }

  // How long one call may wait for the engine, in ms (at least a second: the
  // failure tells it in whole seconds).
  void SetTimeLimit(int ms) { time_limit_ms_ = std::max(ms, 1000); }

  // Starts an engine call through `start` and runs the main loop until its
  // answer comes, which it returns for the matching finish function. The call
  // may wait the time limit, or `least_ms` when that is longer.
  GObjectPtr<GAsyncResult> WaitFor(const StartRequest& start, int least_ms = 0);
  // The same for several calls, started one after the other and waited for together.
  std::vector<GObjectPtr<GAsyncResult>> WaitForAll(const std::vector<StartRequest>& starts,
                                                   int least_ms = 0);
  // Runs `script` in the main frame, with `arguments` (a{sv}, may be null) as its
  // parameters; the page scripts are evaluated first where the document has none.
  JSValuePtr CallFunction(const ScriptCall& script, GVariant* arguments, int least_ms = 0);
  // Renders the view; the position it shows is kept on the way. A view with a
  // transparent background renders with its transparency.
  SurfacePtr Snapshot();

  // Starts `script` and does not wait for it. A document without the page
  // scripts holds nothing a call could act on, so it runs nothing there.
  void Send(const ScriptCall& script);
  // Sends a script of our own that only answers; `on_answer` runs if it does.
  void Probe(std::function<void()> on_answer);

 private:
  // Whether a page asked to stop still answers: a script call of our own that
  // must answer within kStopCheckMs.
  struct StopCheck {
    bool started = false;
    std::shared_ptr<bool> answered = std::make_shared<bool>(false);
    guint timer = 0;  // 0 once the check's time is up
    void Start(EngineCalls& calls);
    bool Failed() const;
    ~StopCheck();
  };

  // Starts `script` as CallFunction does; `arguments` must live until the answer.
  StartRequest Script(const ScriptCall& script, GVariant* arguments);
  // The script's value from its answer, or BrowserError with its error.
  JSValuePtr ScriptValue(GAsyncResult* result);

  WebViewHost& host_;
  int time_limit_ms_;
  unsigned interruptions_ = 0;
  unsigned commits_ = 0;
};

}  // namespace vidrelle::browser
