/*
 * Holds one WebKit view and turns its signals, its page's script replies and its failures into
 * state and reports. A navigation goes through Request, which keeps it in requested_ until
 * OnLoadChanged sees a commit, so that EndPage can run it again if a stuck page is ended. health_
 * records whether the page answers, calls_ carries scripts to it, position_ keeps the scroll
 * position between load events, and reports_ takes the news for the owner. Attach must come before
 * work on the view and Detach ends it; an empty view_ means closed, and work resumed after a wait
 * has to check it.
 */
#include "browser/web_view_host_gtk.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "browser/notice_pages_gtk.h"
#include "browser/view_frame.h"
#include "browser/view_policies_gtk.h"

namespace vidrelle::browser {

void SetFrameColour(cairo_t* cr) {
  // Cairo takes parts from 0 to 1: 0x80 is 128, so 0x808080 gives 128 / 255, about 0.5, for red,
  // green and blue alike.
  const uint32_t color = kViewFrameColor;
  cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       (color & 0xFF) / 255.0);
}

WebViewHost::WebViewHost(Browser& owner)
    : reports_(std::make_shared<ReportQueue>(
          owner, [this] { return health_.state() != PageHealth::State::NotAnswering; })),
      calls_(*this) {}

// Registered with the host while it lives: one stretch of work at a time.
class WebViewHost::Stop final : public StopRequest {
 public:
  explicit Stop(std::weak_ptr<WebViewHost> host) : host_(std::move(host)) {
    if (auto alive = host_.lock()) alive->stop_ = this;
  }
  ~Stop() override {
    // Only the registered Stop is cleared: if a later one has taken stop_ over, the end of the
    // earlier must not unregister it.
    if (auto alive = host_.lock(); alive && alive->stop_ == this) alive->stop_ = nullptr;
  }
  void RequestStop() override {
    // Set before the calls are told, so that work they wake already finds stop_requested() true.
    requested_ = true;
    if (auto alive = host_.lock()) alive->calls_.StopRequested();
  }
  bool stop_requested() const override { return requested_; }

 private:
  std::weak_ptr<WebViewHost> host_;
  bool requested_ = false;
};

std::unique_ptr<StopRequest> WebViewHost::BeginStoppable() {
  return std::make_unique<Stop>(weak_from_this());
}

bool WebViewHost::stop_requested() const { return stop_ && stop_->stop_requested(); }

void WebViewHost::Attach(WebKitWebView* view) {
  view_ = RefSinkObject(view);
  view_handlers_ = ConnectViewPolicies(view);
  refused_download_ = [this](const std::string& address) { reports_->DownloadRefused(address); };
  // The view keeps the address of this member, not a copy, so Detach has to take it away before
  // the host goes.
  SetDownloadReport(view, &refused_download_);
  view_handlers_.insert(
      view_handlers_.end(),
      {
          g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), this),
          g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), this),
          g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnProcessTerminated), this),
          g_signal_connect(view, "notify::is-loading", G_CALLBACK(OnLoadProgress), this),
          g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(OnLoadProgress),
                           this),
          g_signal_connect(view, "notify::is-web-process-responsive",
                           G_CALLBACK(OnResponsiveChanged), this),
      });
  history_ = RefObject(webkit_web_view_get_back_forward_list(view));
  history_handler_ =
      g_signal_connect(history_.get(), "changed", G_CALLBACK(OnHistoryChanged), this);
}

GObjectPtr<WebKitWebView> WebViewHost::Detach() {
  // The handlers are cut before the waits are interrupted, so that no signal of the view runs on a
  // host half taken down. view_ is given away last, since the steps above still use it.
  reports_->Close();
  requested_ = nullptr;
  g_signal_handler_disconnect(history_.get(), history_handler_);
  history_.reset();
  for (gulong handler : view_handlers_) g_signal_handler_disconnect(view_.get(), handler);
  SetDownloadReport(view_.get(), nullptr);
  position_.Forget();
  calls_.Interrupt();  // ends any wait still running for this browser
  return std::move(view_);
}

// A page that does not answer holds a navigation until the engine gives up on
// it: the user is told again, and the navigation is redone if the page is ended.
void WebViewHost::Request(std::function<void(WebKitWebView*)> navigation) {
  health_.NavigationRequested();
  navigation_pending_ = true;
  // The navigation is held by copy and asks for view_ only when it is run again. The commit,
  // StopLoading and Detach clear it.
  requested_ = [this, navigation] {
    health_.NavigationRedone();
    navigation(view_.get());
  };
  if (health_.state() == PageHealth::State::NotAnswering) {
    NotAnswering(health_.no_answer_seconds());
  }
  navigation(view_.get());
}

void WebViewHost::EndPage() {
  if (health_.state() != PageHealth::State::NotAnswering) return;
  std::function<void()> redo = std::move(requested_);
  webkit_web_view_terminate_web_process(view_.get());
  if (redo) {
    redo();
  } else {
    ShowEndedNotice(true);
  }
}

void WebViewHost::StopLoading() {
  if (!view_) return;
  requested_ = nullptr;
  webkit_web_view_stop_loading(view_.get());
  // A navigation that goes to a web process of its own is not ended by the
  // stop until its page commits; opening the shown page's address replaces it.
  if (navigation_pending_ && !address_.empty()) {
    // This goes round Request, so the load is not kept in requested_. With address_ empty no page
    // has committed yet, and there is nothing to go back to.
    webkit_web_view_load_uri(view_.get(), address_.c_str());
  }
}

LoadState WebViewHost::Loading() const {
  if (!view_ || !webkit_web_view_is_loading(view_.get())) return {};
  return {true, webkit_web_view_get_estimated_load_progress(view_.get())};
}

void WebViewHost::CheckUsable() {
  if (!view_) throw BrowserError("The browser is closed");
  if (health_.process_ended()) {
    throw BrowserError(kProcessEndedText, BrowserError::Kind::ProcessEnded);
  }
  if (health_.state() == PageHealth::State::NotAnswering) {
    NotAnswering(health_.no_answer_seconds());
    throw health_.NoAnswerError();
  }
}

// ---- A page that does not answer or has ended ----

void WebViewHost::ShowEndedNotice(bool by_user) {
  if (!view_ || address_.empty()) return;
  const std::string html = EndedPageHtml(by_user);
  health_.NoticeRequested();
  webkit_web_view_load_alternate_html(view_.get(), html.c_str(), address_.c_str(), nullptr);
}

// OnResponsiveChanged passes 0: the engine noticed by itself and can signal the return too, so no
// probe is started. A count above 0 comes from a wait of our own, and starts the probe when
// StopsAnswering gives true.
void WebViewHost::NotAnswering(int seconds_waited) {
  if (health_.process_ended()) return;
  // The engine tells of a process that stops answering only around navigations
  // and input; a page held by a script is seen answering again through our probe.
  if (health_.StopsAnswering(seconds_waited) && seconds_waited > 0) StartProbe();
  calls_.NotAnswering();
  reports_->PageAnswering(false);
}

void WebViewHost::AnswersAgain(bool same_page) {
  // The kept script is taken out even when it is not sent: after a commit, with same_page false,
  // it belonged to the page that is gone.
  const ScriptCall* script = health_.TakeScriptWhenAnswering();
  if (script && same_page && view_) calls_.Send(*script);
  if (health_.AnswersAgain()) reports_->PageAnswering(true);
}

void WebViewHost::StartProbe() {
  // The reply may come after the host is destroyed or detached, so the callback holds it weakly
  // and tests view_.
  calls_.Probe([weak = weak_from_this()] {
    auto host = weak.lock();
    if (host && host->view_) host->AnswersAgain(true);
  });
}

// ---- Readings ----

std::pair<int, int> WebViewHost::FramedViewSize() const {
  GtkWidget* widget = GTK_WIDGET(view_.get());
  // With a frame 2 wide on both sides, a view of 800 x 600 gives 804 x 604.
  return {gtk_widget_get_allocated_width(widget) + 2 * kViewFrameWidth,
          gtk_widget_get_allocated_height(widget) + 2 * kViewFrameWidth};
}

Task<double> WebViewHost::Read(PageMetric metric) {
  static const ScriptCall read_size("return readScrollSize(name);");
  static const ScriptCall read_position("return readScrollPosition();");
  switch (metric) {
    case PageMetric::ViewHeight:
    case PageMetric::ViewWidth: {
      auto [width, height] = FramedViewSize();
      co_return metric == PageMetric::ViewHeight ? height : width;
    }
    case PageMetric::ScrollTop:
    case PageMetric::ScrollLeft:
    case PageMetric::BoxScrollTop:
      // Needed before the kept position is looked at: it would otherwise be given for a page that
      // has ended or does not answer.
      CheckUsable();
      if (!position_.has_position()) {
        KeepPosition((co_await calls_.CallFunction(read_position, nullptr)).get());
      }
      if (!position_.has_position()) co_return NAN;
      if (metric == PageMetric::BoxScrollTop) co_return position_.box_top();
      co_return metric == PageMetric::ScrollTop ? position_.top() : position_.left();
    case PageMetric::ScrollHeight:
    case PageMetric::ScrollWidth:
    case PageMetric::BoxScrollHeight:
      break;
  }
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", PageMetricName(metric));
  JSValuePtr value = co_await calls_.CallFunction(read_size, g_variant_dict_end(&args));
  co_return jsc_value_is_number(value.get()) ? jsc_value_to_double(value.get()) : NAN;
}

Task<void> WebViewHost::ScrollTo(int32_t x, int32_t y, bool in_box) {
  static const ScriptCall scroll("return scrollAndReadPosition(x, y, inBox);");
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "x", "i", x);
  g_variant_dict_insert(&args, "y", "i", y);
  g_variant_dict_insert(&args, "inBox", "i", in_box ? 1 : 0);
  JSValuePtr reached = co_await calls_.CallFunction(scroll, g_variant_dict_end(&args));
  KeepPosition(reached.get());
  // Cleared for each scroll, so that an earlier answer cannot stand for this one. The fourth item
  // of the reply has to be a real boolean; a shorter array gives undefined there and leaves this
  // false.
  stage_ready_ = false;
  if (view_ && jsc_value_is_array(reached.get())) {
    JSValuePtr ready(jsc_value_object_get_property_at_index(reached.get(), 3));
    stage_ready_ = jsc_value_is_boolean(ready.get()) && jsc_value_to_boolean(ready.get());
  }
}

void WebViewHost::KeepPosition(JSCValue* pair) {
  // A reply that comes after Detach must not refill the position it has forgotten.
  if (view_) position_.Keep(pair);
}

// ---- Signal handlers ----

void WebViewHost::ReportHistory() {
  if (!view_) return;
  reports_->HistoryAllows({bool(webkit_web_view_can_go_back(view_.get())),
                           bool(webkit_web_view_can_go_forward(view_.get()))});
}

void WebViewHost::ReportLoading() {
  if (view_) reports_->Loading(Loading());
}

void WebViewHost::OnLoadProgress(WebKitWebView*, GParamSpec*, gpointer data) {
  static_cast<WebViewHost*>(data)->ReportLoading();
}

void WebViewHost::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* host = static_cast<WebViewHost*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    host->health_.LoadStarts();
    host->navigation_pending_ = true;
  }
  if (event == WEBKIT_LOAD_FINISHED) {
    host->navigation_pending_ = false;
    host->ShowRefusedAddress();
  }
  if (event == WEBKIT_LOAD_COMMITTED) {
    host->navigation_pending_ = false;
    if (const char* uri = webkit_web_view_get_uri(host->view_.get())) host->address_ = uri;
    host->calls_.Committed();
    // The request has its page now, so EndPage must not run it again. AnswersAgain(false) then
    // ends a silence that belonged to the page before.
    host->requested_ = nullptr;
    host->AnswersAgain(false);
  }
  host->position_.Forget();
  host->ReportHistory();
}

gboolean WebViewHost::OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                                   gpointer data) {
  auto* host = static_cast<WebViewHost*>(data);
  if (!host->error_pages_ || !uri || !ShowsErrorPage(error)) return FALSE;
  const std::string html = ErrorPageHtml(uri, LoadErrorText(error));
  webkit_web_view_load_alternate_html(view, html.c_str(), uri, nullptr);
  return TRUE;  // in place of the engine's own page
}

// The engine answers an address it will not open (a port browsers block) with
// an empty page and no failure: the user is told as for a failure.
void WebViewHost::ShowRefusedAddress() {
  if (!error_pages_) return;
  const char* uri = webkit_web_view_get_uri(view_.get());
  WebKitBackForwardListItem* item = webkit_back_forward_list_get_current_item(history_.get());
  if (!uri || std::strcmp(uri, "about:blank") != 0 || !item) return;
  // The history keeps the address asked for beside the empty page, for Back and Forward too.
  const char* asked = webkit_back_forward_list_item_get_original_uri(item);
  // An about:blank that was itself asked for has the same original address and is left alone. The
  // notice loads under the address asked for, so its own finish stops at the about:blank test
  // above and does not bring another notice.
  if (!asked || !*asked || std::strcmp(asked, uri) == 0) return;
  const std::string address = asked;
  UriPtr parsed(g_uri_parse(asked, G_URI_FLAGS_NONE, nullptr));
  // g_uri_get_port gives -1 when the address names no port, and 25 for one whose port is written
  // as :25. An address that cannot be parsed takes the second text, which speaks of the address
  // alone.
  const bool names_port = parsed && g_uri_get_port(parsed.get()) > 0;
  const std::string html =
      ErrorPageHtml(address, names_port ? "浏览器不连接这个端口" : "浏览器不打开这个地址");
  webkit_web_view_load_alternate_html(view_.get(), html.c_str(), address.c_str(), nullptr);
}

void WebViewHost::OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                                   gpointer data) {
  static_cast<WebViewHost*>(data)->ReportHistory();
}

void WebViewHost::OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                      gpointer data) {
  auto* host = static_cast<WebViewHost*>(data);
  // health_ learns of the end before the waits are interrupted, so that work they resume finds the
  // process ended.
  const bool was_not_answering = host->health_.ProcessEnds();
  host->calls_.Interrupt();
  host->position_.Forget();
  if (was_not_answering) host->reports_->PageAnswering(true);
  // Ended on our request, the page gets its notice from EndPage, or makes way for a navigation.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // The notice waits for the main loop, after this signal is over. By then a new load may have
  // replaced the ended page or the host may be gone, so both are asked again.
  g_idle_add(
      [](gpointer data) {
        std::unique_ptr<std::weak_ptr<WebViewHost>> weak(
            static_cast<std::weak_ptr<WebViewHost>*>(data));
        auto alive = weak->lock();
        if (alive && alive->health_.process_ended()) alive->ShowEndedNotice(false);
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<WebViewHost>(host->weak_from_this()));
}

void WebViewHost::OnResponsiveChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* host = static_cast<WebViewHost*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    host->AnswersAgain(true);
  } else {
    host->NotAnswering(0);
  }
}

}  // namespace vidrelle::browser
