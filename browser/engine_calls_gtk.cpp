#include "browser/engine_calls_gtk.h"

#include <string>
#include <utility>

#include "browser/call_limits.h"
#include "browser/web_view_host_gtk.h"

namespace vidrelle::browser {
namespace {

// Our scripts run in their own world, so page scripts cannot replace what they call.
constexpr char kScriptWorld[] = "vidrelle";

}  // namespace

void EngineCalls::StopCheck::Start(EngineCalls& calls) {
  started = true;
  calls.Probe([answer = answered] { *answer = true; });
  // Marks the check's time as up, and wakes the wait's loop for it.
  timer = g_timeout_add(
      kStopCheckMs,
      [](gpointer id) {
        *static_cast<guint*>(id) = 0;
        return G_SOURCE_REMOVE;
      },
      &timer);
}

bool EngineCalls::StopCheck::Failed() const { return started && timer == 0 && !*answered; }

EngineCalls::StopCheck::~StopCheck() {
  if (timer != 0) g_source_remove(timer);
}

EngineCalls::EngineCalls(WebViewHost& host) : host_(host), time_limit_ms_(kReplyTimeLimitMs) {}

GObjectPtr<GAsyncResult> EngineCalls::WaitFor(const StartRequest& start, int least_ms) {
  return std::move(WaitForAll({start}, least_ms)[0]);
}

std::vector<GObjectPtr<GAsyncResult>> EngineCalls::WaitForAll(
    const std::vector<StartRequest>& starts, int least_ms) {
  host_.CheckUsable();
  auto keep = host_.shared_from_this();
  const int limit_ms = std::max(time_limit_ms_, least_ms);
  const unsigned interruptions_before = interruptions_;
  const unsigned commits_before = commits_;
  const auto not_answering = [this] {
    return host_.health().state() == PageHealth::State::NotAnswering;
  };
  bool timed_out = false;
  host_.position().Forget();  // the main loop runs
  // Asked to stop, the wait checks whether the page answers at all. A call into
  // a page that answers may be long on purpose (the capture stage waits for
  // content) and must end in the page before anything else runs there.
  // So does a call allowed more than the time limit, once that has passed.
  const gint64 began = g_get_monotonic_time();
  StopCheck check;
  bool stop_check_failed = false;
  bool past_limit = false;
  guint limit_timer = 0;
  if (limit_ms > time_limit_ms_) {
    limit_timer = g_timeout_add(
        guint(time_limit_ms_),
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &past_limit);
  }
  std::vector<GObjectPtr<GAsyncResult>> results = WaitForReplies(
      starts,
      [&] {
        if (interruptions_ != interruptions_before || commits_ != commits_before ||
            not_answering()) {
          return true;
        }
        if ((host_.held()->stop_requested() || past_limit) && !check.started) check.Start(*this);
        stop_check_failed = check.Failed();
        return stop_check_failed;
      },
      limit_ms, timed_out, host_.held());
  if (limit_timer != 0 && !past_limit) g_source_remove(limit_timer);
  if (!results.empty() && interruptions_ == interruptions_before) return results;
  if (!host_.view()) throw BrowserError("The browser is closed");
  if (interruptions_ != interruptions_before) {
    throw BrowserError(kProcessEndedText, BrowserError::Kind::ProcessEnded);
  }
  if (commits_ != commits_before)
    throw BrowserError("The page changed while it was being read", BrowserError::Kind::PageChanged);
  // Every later call fails at once until the page answers again: a page held by
  // a script would otherwise cost each reading of a capture the whole time limit.
  if (!not_answering()) {
    const gint64 waited_us = g_get_monotonic_time() - began;
    // Past the time limit, the page has not answered within it.
    host_.NotAnswering(past_limit          ? time_limit_ms_ / 1000
                       : stop_check_failed ? int((waited_us + 999999) / 1000000)
                                           : limit_ms / 1000);
  }
  throw host_.health().NoAnswerError();
}

StartRequest EngineCalls::Script(const ScriptCall& script, GVariant* arguments) {
  return [this, &script, arguments](GCancellable* cancellable, GAsyncReadyCallback callback,
                                    gpointer data) {
    webkit_web_view_call_async_javascript_function(host_.view(), script.body(), -1, arguments,
                                                   kScriptWorld, nullptr, cancellable, callback,
                                                   data);
  };
}

JSValuePtr EngineCalls::ScriptValue(GAsyncResult* result) {
  ErrorOut error;
  JSValuePtr value(
      webkit_web_view_call_async_javascript_function_finish(host_.view(), result, error));
  if (!value) throw BrowserError(error.Text("The script failed"));
  return value;
}

JSValuePtr EngineCalls::CallFunction(const ScriptCall& script, GVariant* arguments, int least_ms) {
  VariantPtr args(arguments ? g_variant_ref_sink(arguments) : nullptr);
  JSValuePtr value = ScriptValue(WaitFor(Script(script, args.get()), least_ms).get());
  if (!ScriptCall::ScriptsMissing(value.get())) return value;
  // The document's world is new: the page scripts go in first, then the call
  // runs again; the engine takes them in order.
  const std::vector<PageScript>& scripts = PageScripts();
  std::vector<StartRequest> starts;
  for (const PageScript& page_script : scripts) {
    starts.push_back([this, &page_script](GCancellable* cancellable, GAsyncReadyCallback callback,
                                          gpointer data) {
      webkit_web_view_evaluate_javascript(host_.view(), page_script.text.c_str(),
                                          gssize(page_script.text.size()), kScriptWorld,
                                          page_script.address.c_str(), cancellable, callback, data);
    });
  }
  starts.push_back(Script(script, args.get()));
  std::vector<GObjectPtr<GAsyncResult>> results = WaitForAll(starts, least_ms);
  for (size_t i = 0; i < scripts.size(); ++i) {
    ErrorOut error;
    JSValuePtr evaluated(
        webkit_web_view_evaluate_javascript_finish(host_.view(), results[i].get(), error));
    if (!evaluated) throw BrowserError(error.Text("A page script failed"));
  }
  value = ScriptValue(results.back().get());
  if (ScriptCall::ScriptsMissing(value.get())) throw BrowserError("The page scripts are missing");
  return value;
}

// The engine answers in order, so the position is read right after the
// rendering: where the pass that follows would read it.
SurfacePtr EngineCalls::Snapshot() {
  static const ScriptCall read_position("return readScrollPosition();");
  GdkRGBA background;
  webkit_web_view_get_background_color(host_.view(), &background);
  const WebKitSnapshotOptions options = background.alpha < 1
                                            ? WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND
                                            : WEBKIT_SNAPSHOT_OPTIONS_NONE;
  std::vector<GObjectPtr<GAsyncResult>> results = WaitForAll({
      [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        webkit_web_view_get_snapshot(host_.view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, options,
                                     cancellable, callback, data);
      },
      Script(read_position, nullptr),
  });
  ErrorOut error;
  SurfacePtr surface(webkit_web_view_get_snapshot_finish(host_.view(), results[0].get(), error));
  if (!surface) throw BrowserError(error.Text("The snapshot failed"));
  try {
    host_.KeepPosition(ScriptValue(results[1].get()).get());
  } catch (const BrowserError&) {
    // A reading that needs the position makes its own call and reports the failure.
  }
  return surface;
}

void EngineCalls::Send(const ScriptCall& script) {
  webkit_web_view_call_async_javascript_function(host_.view(), script.body(), -1, nullptr,
                                                 kScriptWorld, nullptr, nullptr, nullptr, nullptr);
}

void EngineCalls::Probe(std::function<void()> on_answer) {
  webkit_web_view_evaluate_javascript(
      host_.view(), "0", -1, kScriptWorld, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> answered(static_cast<std::function<void()>*>(data));
        JSValuePtr value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        if (value) (*answered)();
      },
      new std::function<void()>(std::move(on_answer)));
}

}  // namespace vidrelle::browser
