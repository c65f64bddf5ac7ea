// Calls into the page through the engine: each starts an asynchronous request
// and is a task that goes on once its answer comes, within the time limit.
#pragma once

#include <webkit2/webkit2.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "browser/engine_replies_gtk.h"
#include "browser/glib_owners.h"
#include "browser/script_resources_gtk.h"
#include "platform/task.h"

namespace vidrelle::browser {

class WebViewHost;

class EngineCalls {
 public:
  explicit EngineCalls(WebViewHost& host);

  // Counts what ends every pending call: a crashed web process, the browser's
  // end; the calls under way fail.
  unsigned interruptions() const { return interruptions_; }
  void Interrupt();
  // A load has committed: the calls under way fail as PageChanged and are
  // cancelled. An answer from the page it replaces may never come: WebKitGTK
  // (2.50) keeps that page in its page cache and answers nothing there, and
  // its pending reply holds a reference to the view until the page is gone
  // (engine_faults_gtk.h).
  void Committed();
  // The page was found not answering: the calls under way fail with it.
  void NotAnswering();
  // The user asks the work to stop: a call under way goes on only while its
  // page answers a short check.
  void StopRequested();

  // How long one call may wait for the engine, in ms (at least a second: the
  // failure tells it in whole seconds).
  void SetTimeLimit(int ms) { time_limit_ms_ = std::max(ms, 1000); }

  // Starts the engine calls through `starts`, one after the other, and ends
  // once all have answered, with the answers for the matching finish
  // functions. The calls may wait the time limit, or `least_ms` when that is
  // longer.
  Task<std::vector<GObjectPtr<GAsyncResult>>> WaitForAll(std::vector<StartRequest> starts,
                                                         int least_ms = 0);
  Task<GObjectPtr<GAsyncResult>> WaitFor(StartRequest start, int least_ms = 0);
  // Runs `script` in the main frame, with `arguments` (a{sv}, may be null or
  // floating) as its parameters; the page scripts are evaluated first where
  // the document has none.
  Task<JSValuePtr> CallFunction(const ScriptCall& script, GVariant* arguments, int least_ms = 0);
  // Renders the view; the position it shows is kept on the way. A view with a
  // transparent background renders with its transparency.
  Task<SurfacePtr> Snapshot();

  // Starts `script` and does not wait for it. A document without the page
  // scripts holds nothing a call could act on, so it runs nothing there.
  void Send(const ScriptCall& script);
  // Sends a script of our own that only answers; `on_answer` runs if it does.
  void Probe(std::function<void()> on_answer);

 private:
  // Why a wait was ended before its answers came.
  enum EndReason { kInterrupted = 1, kCommitted, kNotAnswering, kStopCheckFailed };

  // Asks the page whether it answers at all, within kStopCheckMs; the wait
  // fails when it does not.
  void StartStopCheck(const std::shared_ptr<PendingReplies>& wait);
  void EndAll(EndReason reason);
  // Starts `script` as CallFunction does; `arguments` must live until the answer.
  StartRequest Script(const ScriptCall& script, GVariant* arguments);
  // The script's value from its answer, or BrowserError with its error.
  JSValuePtr ScriptValue(GAsyncResult* result);

  WebViewHost& host_;
  int time_limit_ms_;
  unsigned interruptions_ = 0;
  std::vector<std::weak_ptr<PendingReplies>> pending_;
};

}  // namespace vidrelle::browser
