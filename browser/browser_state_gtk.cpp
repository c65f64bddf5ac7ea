#include "browser/browser_state_gtk.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace vidrelle::browser {
namespace {

// Our scripts run in their own world, so page scripts cannot replace what they call.
constexpr char kScriptWorld[] = "vidrelle";

// Command number of the queued reports for OnPageAnswering.
constexpr int32_t kAnsweringReport = -1;

// The readings of the page's scroll metrics, in page-readings.js.
struct Readings {
  ScriptCall size{{"page-readings.js"}, "return readScrollSize(name);"};
  ScriptCall position{{"page-readings.js"}, "return readScrollPosition();"};
  ScriptCall scroll{{"page-readings.js"}, "return scrollAndReadPosition(x, y);"};
};

const Readings& PageReadings() {
  static const Readings readings;
  return readings;
}

// Puts `text` in place of each `mark` in `page`.
void Fill(std::string& page, const std::string& mark, const std::string& text) {
  for (size_t at = page.find(mark); at != std::string::npos;
       at = page.find(mark, at + text.size())) {
    page.replace(at, mark.size(), text);
  }
}

}  // namespace

void SetFrameColour(cairo_t* cr) {
  const uint32_t color = WebKitBrowser::kFrameColor;
  cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       (color & 0xFF) / 255.0);
}

void WebKitBrowser::State::Attach(WebKitWebView* new_view) {
  view = RefSinkObject(new_view);
  view_handlers = {
      g_signal_connect(new_view, "load-changed", G_CALLBACK(OnLoadChanged), this),
      g_signal_connect(new_view, "web-process-terminated", G_CALLBACK(OnProcessTerminated), this),
      g_signal_connect(new_view, "notify::is-web-process-responsive",
                       G_CALLBACK(OnResponsiveChanged), this),
      g_signal_connect(new_view, "decide-policy", G_CALLBACK(OnDecidePolicy), this),
      g_signal_connect(new_view, "create", G_CALLBACK(OnCreate), this),
      g_signal_connect(new_view, "script-dialog", G_CALLBACK(OnScriptDialog), this),
      g_signal_connect(new_view, "print", G_CALLBACK(OnPrint), this),
  };
  history = RefObject(webkit_web_view_get_back_forward_list(new_view));
  history_handler = g_signal_connect(history.get(), "changed", G_CALLBACK(OnHistoryChanged), this);
}

GObjectPtr<WebKitWebView> WebKitBrowser::State::Detach() {
  owner = nullptr;
  if (delivery_source != 0) {
    g_source_remove(delivery_source);
    delivery_source = 0;
  }
  pending_events.clear();
  requested = nullptr;
  g_signal_handler_disconnect(history.get(), history_handler);
  history.reset();
  for (gulong handler : view_handlers) g_signal_handler_disconnect(view.get(), handler);
  ForgetPosition();
  ++interruptions;  // ends any wait still running for this browser
  return std::move(view);
}

void WebKitBrowser::State::CheckUsable() {
  if (!view) throw BrowserError("The browser is closed");
  if (process_gone) throw BrowserError(kProcessEndedText, BrowserError::Kind::ProcessEnded);
  if (not_answering) {
    NotAnswering(no_answer_seconds);
    throw NoAnswerError();
  }
}

// ---- A page that does not answer or has ended ----

void WebKitBrowser::State::ShowEndedNotice(bool by_user) {
  if (!view || address.empty()) return;
  std::string html = ResourceText("ended-page.html");
  Fill(html, "{{title}}", by_user ? "网页已结束" : "网页意外结束");
  Fill(html, "{{reason}}",
       by_user ? "这个网页没有响应，已按你的要求结束。" : "显示这个网页的进程意外结束了。");
  ++notice_loads;
  webkit_web_view_load_alternate_html(view.get(), html.c_str(), address.c_str(), nullptr);
}

void WebKitBrowser::State::NotAnswering(int seconds_waited) {
  if (!not_answering) {
    not_answering = true;
    no_answer_seconds = seconds_waited;
    // The engine tells of a process that stops answering only around navigations
    // and input; a page held by a script is seen answering again through our probe.
    if (seconds_waited > 0) StartProbe();
  }
  ReportAnswering(false);
}

void WebKitBrowser::State::AnswersAgain(bool same_page) {
  const ScriptCall* script = std::exchange(script_when_answering, nullptr);
  if (script && same_page && view) {
    webkit_web_view_call_async_javascript_function(view.get(), script->body(), -1, nullptr,
                                                   kScriptWorld, script->source_uri(), nullptr,
                                                   nullptr, nullptr);
  }
  if (!not_answering) return;
  not_answering = false;
  no_answer_seconds = 0;
  ReportAnswering(true);
}

BrowserError WebKitBrowser::State::NoAnswerError() const {
  if (no_answer_seconds == 0) return BrowserError("网页没有响应", BrowserError::Kind::NoAnswer);
  return BrowserError("网页在 " + std::to_string(no_answer_seconds) + " 秒内没有响应",
                      BrowserError::Kind::NoAnswer, no_answer_seconds);
}

void WebKitBrowser::State::Probe(std::function<void()> on_answer) {
  webkit_web_view_evaluate_javascript(
      view.get(), "0", -1, kScriptWorld, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> answered(static_cast<std::function<void()>*>(data));
        JSValuePtr value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        if (value) (*answered)();
      },
      new std::function<void()>(std::move(on_answer)));
}

void WebKitBrowser::State::StartProbe() {
  Probe([weak = weak_from_this()] {
    auto state = weak.lock();
    if (state && state->view) state->AnswersAgain(true);
  });
}

void WebKitBrowser::State::StopCheck::Start(State& state) {
  started = true;
  state.Probe([answer = answered] { *answer = true; });
  // Marks the check's time as up, and wakes the wait's loop for it.
  timer = g_timeout_add(
      kStopCheckMs,
      [](gpointer id) {
        *static_cast<guint*>(id) = 0;
        return G_SOURCE_REMOVE;
      },
      &timer);
}

bool WebKitBrowser::State::StopCheck::Failed() const { return started && timer == 0 && !*answered; }

WebKitBrowser::State::StopCheck::~StopCheck() {
  if (timer != 0) g_source_remove(timer);
}

void WebKitBrowser::State::ReportAnswering(bool answering) {
  if (!view) return;
  for (auto it = pending_events.begin(); it != pending_events.end(); ++it) {
    if (it->first == kAnsweringReport) {
      pending_events.erase(it);
      break;
    }
  }
  pending_events.emplace_back(kAnsweringReport, answering);
  ScheduleDelivery();
}

std::pair<int, int> WebKitBrowser::State::FramedViewSize() const {
  GtkWidget* widget = GTK_WIDGET(view.get());
  return {gtk_widget_get_allocated_width(widget) + 2 * kFrameWidth,
          gtk_widget_get_allocated_height(widget) + 2 * kFrameWidth};
}

GObjectPtr<GAsyncResult> WebKitBrowser::State::WaitFor(const StartRequest& start, int least_ms) {
  return std::move(WaitForAll({start}, least_ms)[0]);
}

std::vector<GObjectPtr<GAsyncResult>> WebKitBrowser::State::WaitForAll(
    const std::vector<StartRequest>& starts, int least_ms) {
  CheckUsable();
  const int limit_ms = std::max(reply_limit_ms, least_ms);
  auto keep = shared_from_this();
  const unsigned interruptions_before = interruptions;
  const unsigned commits_before = commits;
  bool timed_out = false;
  ForgetPosition();  // the main loop runs
  // Asked to stop, the wait checks whether the page answers at all. A call into
  // a page that answers may be long on purpose (the capture stage waits for
  // content) and must end in the page before anything else runs there.
  // So does a call allowed more than the browser's limit, once that has passed.
  const gint64 began = g_get_monotonic_time();
  StopCheck check;
  bool stop_check_failed = false;
  bool past_limit = false;
  guint limit_timer = 0;
  if (limit_ms > reply_limit_ms) {
    limit_timer = g_timeout_add(
        guint(reply_limit_ms),
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &past_limit);
  }
  std::vector<GObjectPtr<GAsyncResult>> results = WaitForReplies(
      starts,
      [&] {
        if (interruptions != interruptions_before || commits != commits_before || not_answering) {
          return true;
        }
        if ((StopRequested() || past_limit) && !check.started) check.Start(*this);
        stop_check_failed = check.Failed();
        return stop_check_failed;
      },
      limit_ms, timed_out);
  if (limit_timer != 0 && !past_limit) g_source_remove(limit_timer);
  if (!results.empty() && interruptions == interruptions_before) return results;
  if (!view) throw BrowserError("The browser is closed");
  if (interruptions != interruptions_before) {
    throw BrowserError(kProcessEndedText, BrowserError::Kind::ProcessEnded);
  }
  if (commits != commits_before) throw BrowserError("The page changed while it was being read");
  // Every later call fails at once until the page answers again: a page held by
  // a script would otherwise cost each reading of a capture the whole time limit.
  if (!not_answering) {
    const gint64 waited_us = g_get_monotonic_time() - began;
    // Past the browser's limit, the page has not answered within it.
    NotAnswering(past_limit          ? reply_limit_ms / 1000
                 : stop_check_failed ? int((waited_us + 999999) / 1000000)
                                     : limit_ms / 1000);
  }
  throw NoAnswerError();
}

StartRequest WebKitBrowser::State::Script(const ScriptCall& script, GVariant* arguments) {
  return [this, &script, arguments](GCancellable* cancellable, GAsyncReadyCallback callback,
                                    gpointer data) {
    webkit_web_view_call_async_javascript_function(view.get(), script.body(), -1, arguments,
                                                   kScriptWorld, script.source_uri(), cancellable,
                                                   callback, data);
  };
}

JSValuePtr WebKitBrowser::State::ScriptValue(GAsyncResult* result) {
  ErrorOut error;
  JSValuePtr value(
      webkit_web_view_call_async_javascript_function_finish(view.get(), result, error));
  if (!value) throw BrowserError(error.Text("The script failed"));
  return value;
}

JSValuePtr WebKitBrowser::State::CallFunction(const ScriptCall& script, GVariant* arguments,
                                              int least_ms) {
  VariantPtr args(arguments ? g_variant_ref_sink(arguments) : nullptr);
  return ScriptValue(WaitFor(Script(script, args.get()), least_ms).get());
}

// The engine answers in order, so the position is read right after the
// rendering: where the pass that follows would read it.
SurfacePtr WebKitBrowser::State::Snapshot() {
  std::vector<GObjectPtr<GAsyncResult>> results = WaitForAll({
      [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        webkit_web_view_get_snapshot(view.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                     WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable, callback, data);
      },
      Script(PageReadings().position, nullptr),
  });
  ErrorOut error;
  SurfacePtr surface(webkit_web_view_get_snapshot_finish(view.get(), results[0].get(), error));
  if (!surface) throw BrowserError(error.Text("The snapshot failed"));
  try {
    KeepPosition(ScriptValue(results[1].get()).get());
  } catch (const BrowserError&) {
    // A reading that needs the position makes its own call and reports the failure.
  }
  return surface;
}

// ---- The scroll position ----

double WebKitBrowser::State::ScrollPosition(int index) {
  CheckUsable();
  if (!has_position) KeepPosition(CallFunction(PageReadings().position, nullptr).get());
  return has_position ? position[index] : NAN;
}

double WebKitBrowser::State::ScrollSize(const char* property) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", property);
  JSValuePtr value = CallFunction(PageReadings().size, g_variant_dict_end(&args));
  return jsc_value_is_number(value.get()) ? jsc_value_to_double(value.get()) : NAN;
}

void WebKitBrowser::State::ScrollTo(int32_t x, int32_t y) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "x", "i", x);
  g_variant_dict_insert(&args, "y", "i", y);
  KeepPosition(CallFunction(PageReadings().scroll, g_variant_dict_end(&args)).get());
}

void WebKitBrowser::State::KeepPosition(JSCValue* pair) {
  if (!view || !jsc_value_is_array(pair)) return;
  for (int i = 0; i < 2; ++i) {
    JSValuePtr item(jsc_value_object_get_property_at_index(pair, i));
    position[i] = jsc_value_is_number(item.get()) ? jsc_value_to_double(item.get()) : NAN;
  }
  has_position = true;
  if (position_expiry == 0) {
    position_expiry = g_idle_add_full(G_PRIORITY_HIGH, ExpirePosition, this, nullptr);
  }
}

void WebKitBrowser::State::ForgetPosition() {
  has_position = false;
  if (position_expiry != 0) g_source_remove(position_expiry);
  position_expiry = 0;
}

gboolean WebKitBrowser::State::ExpirePosition(gpointer data) {
  auto* state = static_cast<State*>(data);
  state->position_expiry = 0;
  state->has_position = false;
  return G_SOURCE_REMOVE;
}

// ---- Command state reports ----

void WebKitBrowser::State::UpdateCommandState() {
  if (!view) return;
  bool back = webkit_web_view_can_go_back(view.get());
  bool forward = webkit_web_view_can_go_forward(view.get());
  if (back != reported_back) {
    reported_back = back;
    pending_events.emplace_back(kCommandNavigateBack, back);
  }
  if (forward != reported_forward) {
    reported_forward = forward;
    pending_events.emplace_back(kCommandNavigateForward, forward);
  }
  ScheduleDelivery();
}

void WebKitBrowser::State::ScheduleDelivery() {
  if (pending_events.empty() || delivery_source != 0 || !view) return;
  delivery_source = g_idle_add(DeliverOne, this);
}

// Idle callback: hands one queued report to the program, never inside a wait.
gboolean WebKitBrowser::State::DeliverOne(gpointer data) {
  auto* state = static_cast<State*>(data);
  state->delivery_source = 0;
  if (IsInsideWait()) {
    std::weak_ptr<State> weak = state->weak_from_this();
    RunAfterWaits([weak] {
      if (auto alive = weak.lock()) alive->ScheduleDelivery();
    });
    return G_SOURCE_REMOVE;
  }
  if (state->pending_events.empty() || !state->owner) return G_SOURCE_REMOVE;
  auto keep = state->shared_from_this();
  auto [command, enable] = state->pending_events.front();
  state->pending_events.pop_front();
  // The rest go out in a source of their own: a handler that runs a loop of its
  // own (a question to the user) must still hear of what happens meanwhile.
  state->ScheduleDelivery();
  if (command == kAnsweringReport) {
    std::function<void(bool)> handler = state->owner->OnPageAnswering;
    // A report the page has outrun is not made.
    if (handler && enable != state->not_answering) handler(enable);
  } else {
    std::function<void(int32_t, bool)> handler = state->owner->OnCommandStateChange;
    if (handler) handler(command, enable);
  }
  return G_SOURCE_REMOVE;
}

// ---- Signal handlers ----

void WebKitBrowser::State::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    if (state->notice_loads > 0) {
      --state->notice_loads;
    } else {
      state->process_gone = false;
    }
  }
  if (event == WEBKIT_LOAD_COMMITTED) {
    if (const char* uri = webkit_web_view_get_uri(state->view.get())) state->address = uri;
    ++state->commits;
    state->requested = nullptr;
    state->AnswersAgain(false);
  }
  state->ForgetPosition();
  state->UpdateCommandState();
}

void WebKitBrowser::State::OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*,
                                            gpointer, gpointer data) {
  static_cast<State*>(data)->UpdateCommandState();
}

void WebKitBrowser::State::OnProcessTerminated(WebKitWebView*,
                                               WebKitWebProcessTerminationReason reason,
                                               gpointer data) {
  auto* state = static_cast<State*>(data);
  state->process_gone = true;
  ++state->interruptions;
  state->ForgetPosition();
  state->AnswersAgain(false);
  // Ended on our request, the page gets its notice from EndPage, or makes way for a navigation.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  g_idle_add(
      [](gpointer data) {
        std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
        auto alive = weak->lock();
        if (alive && alive->process_gone) alive->ShowEndedNotice(false);
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<State>(state->weak_from_this()));
}

void WebKitBrowser::State::OnResponsiveChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    state->AnswersAgain(true);
  } else {
    state->NotAnswering(0);
  }
}

// Content the view cannot show, or that asks to be saved, would become a
// download: refuse it instead.
gboolean WebKitBrowser::State::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                              WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  bool refuse = !webkit_response_policy_decision_is_mime_type_supported(response_decision);
  if (!refuse) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    char* disposition = nullptr;
    if (headers && soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
      GCharPtr owner(disposition);
      refuse = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
    }
  }
  if (!refuse) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A new window (target=_blank, window.open) opens in this view.
GtkWidget* WebKitBrowser::State::OnCreate(WebKitWebView* view, WebKitNavigationAction* action,
                                          gpointer) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && *uri) webkit_web_view_load_uri(view, uri);
  return nullptr;
}

// A page's alert, confirm or prompt would hold its script, and with it every reading
// and the next navigation, until someone answered: they are dismissed at once, as
// with Cancel (confirm gives false, prompt null). A page asking to be kept on leaving
// is left, so that another address can always be opened.
gboolean WebKitBrowser::State::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                              gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  }
  return TRUE;
}

// A page's print request would open the print dialog, which holds the page's
// script and, inside a capture's wait, takes no input at all. The program does
// not print: the request is answered at once, with nothing printed.
gboolean WebKitBrowser::State::OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) {
  return TRUE;
}

}  // namespace vidrelle::browser
