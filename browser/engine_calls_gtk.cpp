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

EngineCalls::EngineCalls(WebViewHost& host) : host_(host), time_limit_ms_(kReplyTimeLimitMs) {}

void EngineCalls::EndAll(EndReason reason) {
  // Ending one may start another meanwhile: the list is taken first.
  std::vector<std::weak_ptr<PendingReplies>> pending = std::move(pending_);
  pending_.clear();
  for (const auto& weak : pending) {
    if (auto wait = weak.lock()) wait->End(reason);
  }
}

void EngineCalls::Interrupt() {
  ++interruptions_;
  EndAll(kInterrupted);
}

void EngineCalls::Committed() { EndAll(kCommitted); }

void EngineCalls::NotAnswering() { EndAll(kNotAnswering); }

void EngineCalls::StopRequested() {
  for (const auto& weak : pending_) {
    if (auto wait = weak.lock()) StartStopCheck(wait);
  }
}

// A call into a page that answers may be long on purpose (the capture stage
// waits for content) and must end in the page before anything else runs
// there; only a page that does not answer at all is left at once.
void EngineCalls::StartStopCheck(const std::shared_ptr<PendingReplies>& wait) {
  if (!wait || !wait->pending()) return;
  auto answered = std::make_shared<bool>(false);
  Probe([answered] { *answered = true; });
  wait->After(kStopCheckMs, [weak = std::weak_ptr<PendingReplies>(wait), answered] {
    auto held = weak.lock();
    if (held && !*answered) held->End(kStopCheckFailed);
  });
}

Task<GObjectPtr<GAsyncResult>> EngineCalls::WaitFor(StartRequest start, int least_ms) {
  std::vector<StartRequest> starts;
  starts.push_back(std::move(start));
  co_return std::move((co_await WaitForAll(std::move(starts), least_ms))[0]);
}

Task<std::vector<GObjectPtr<GAsyncResult>>> EngineCalls::WaitForAll(
    std::vector<StartRequest> starts, int least_ms) {
  host_.CheckUsable();
  auto keep = host_.shared_from_this();
  const int limit_ms = std::max(time_limit_ms_, least_ms);
  host_.position().Forget();  // the page goes on meanwhile
  const gint64 began = g_get_monotonic_time();
  auto wait = std::make_shared<PendingReplies>(std::move(starts), limit_ms);
  std::erase_if(pending_, [](const auto& weak) { return weak.expired(); });
  pending_.push_back(wait);
  if (host_.stop_requested()) StartStopCheck(wait);
  // A call allowed more than the time limit is checked as a stop is, once that has passed.
  bool past_limit = false;
  if (limit_ms > time_limit_ms_) {
    wait->After(time_limit_ms_, [this, weak = std::weak_ptr<PendingReplies>(wait), &past_limit] {
      past_limit = true;
      StartStopCheck(weak.lock());
    });
  }
  const unsigned interruptions_before = interruptions_;
  const PendingReplies::Outcome outcome = co_await PendingReplies::Awaiter(wait);
  const bool interrupted = interruptions_ != interruptions_before;
  if (outcome == PendingReplies::Outcome::Answered && !interrupted) co_return wait->TakeResults();
  if (!host_.view()) throw BrowserError("The browser is closed");
  const bool ended = outcome == PendingReplies::Outcome::Ended;
  if (interrupted) {
    throw BrowserError(kProcessEndedText, BrowserError::Kind::ProcessEnded);
  }
  if (ended && wait->reason() == kCommitted) {
    throw BrowserError("The page changed while it was being read", BrowserError::Kind::PageChanged);
  }
  // Every later call fails at once until the page answers again: a page held by
  // a script would otherwise cost each reading of a capture the whole time limit.
  if (host_.health().state() != PageHealth::State::NotAnswering) {
    const gint64 waited_us = g_get_monotonic_time() - began;
    const bool check_failed = ended && wait->reason() == kStopCheckFailed;
    // Past the time limit, the page has not answered within it.
    host_.NotAnswering(past_limit     ? time_limit_ms_ / 1000
                       : check_failed ? int((waited_us + 999999) / 1000000)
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

Task<JSValuePtr> EngineCalls::CallFunction(const ScriptCall& script, GVariant* arguments,
                                           int least_ms) {
  VariantPtr args(arguments ? g_variant_ref_sink(arguments) : nullptr);
  GObjectPtr<GAsyncResult> answer = co_await WaitFor(Script(script, args.get()), least_ms);
  JSValuePtr value = ScriptValue(answer.get());
  if (!ScriptCall::ScriptsMissing(value.get())) co_return value;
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
  std::vector<GObjectPtr<GAsyncResult>> results = co_await WaitForAll(std::move(starts), least_ms);
  for (size_t i = 0; i < scripts.size(); ++i) {
    ErrorOut error;
    JSValuePtr evaluated(
        webkit_web_view_evaluate_javascript_finish(host_.view(), results[i].get(), error));
    if (!evaluated) throw BrowserError(error.Text("A page script failed"));
  }
  value = ScriptValue(results.back().get());
  if (ScriptCall::ScriptsMissing(value.get())) throw BrowserError("The page scripts are missing");
  co_return value;
}

// The engine answers in order, so the position is read right after the
// rendering: where the pass that follows would read it.
Task<SurfacePtr> EngineCalls::Snapshot() {
  static const ScriptCall read_position("return readScrollPosition();");
  GdkRGBA background;
  webkit_web_view_get_background_color(host_.view(), &background);
  const WebKitSnapshotOptions options = background.alpha < 1
                                            ? WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND
                                            : WEBKIT_SNAPSHOT_OPTIONS_NONE;
  std::vector<StartRequest> starts;
  starts.push_back(
      [this, options](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        webkit_web_view_get_snapshot(host_.view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, options,
                                     cancellable, callback, data);
      });
  starts.push_back(Script(read_position, nullptr));
  std::vector<GObjectPtr<GAsyncResult>> results = co_await WaitForAll(std::move(starts));
  ErrorOut error;
  SurfacePtr surface(webkit_web_view_get_snapshot_finish(host_.view(), results[0].get(), error));
  if (!surface) throw BrowserError(error.Text("The snapshot failed"));
  try {
    host_.KeepPosition(ScriptValue(results[1].get()).get());
  } catch (const BrowserError&) {
    // A reading that needs the position makes its own call and reports the failure.
  }
  co_return surface;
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
