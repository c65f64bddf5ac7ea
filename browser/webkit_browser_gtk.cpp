#include "browser/webkit_browser_gtk.h"

#include <gtkmm/box.h>
#include <gtkmm/main.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <map>
#include <utility>

#include "browser/address.h"
#include "browser/app_pages_gtk.h"
#include "browser/engine_calls_gtk.h"
#include "browser/engine_faults_gtk.h"
#include "browser/page_document_gtk.h"
#include "browser/process_start_guard.h"
#include "browser/view_redraw_gtk.h"
#include "browser/view_stand_in_gtk.h"
#include "browser/web_view_host_gtk.h"

namespace vidrelle::browser {

namespace {

bool g_share_web_processes = false;

// A web view in `context`. Sharing, it is related to a view of that context
// that shows nothing and lives as long as the program, and so is put in that
// view's web process, or in a new one where that process has ended.
WebKitWebView* NewWebView(WebKitWebContext* context) {
  const auto in_context = [context] {
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  };
  if (!g_share_web_processes) return in_context();
  static std::map<WebKitWebContext*, WebKitWebView*> first_views;
  WebKitWebView*& first = first_views[context];
  if (!first) first = WEBKIT_WEB_VIEW(g_object_ref_sink(in_context()));
  // Only the process is shared: settings and content manager are the view's own.
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, nullptr));
}

}  // namespace

// The 2-pixel grey frame the web view lies in: a window-less box painting its whole
// area, the view inset by margins (a border width would shrink the box's own area).
class WebKitBrowser::Frame : public Gtk::Box {
 public:
  explicit Frame(WebKitWebView* view) : view_(view), stand_in_(view, [this] { queue_draw(); }) {
    Gtk::Widget* child = Gtk::manage(Glib::wrap(GTK_WIDGET(view)));
    child->set_margin_start(kFrameWidth);
    child->set_margin_end(kFrameWidth);
    child->set_margin_top(kFrameWidth);
    child->set_margin_bottom(kFrameWidth);
    pack_start(*child, Gtk::PACK_EXPAND_WIDGET);
    child->show();
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    SetFrameColour(cr->cobj());
    cr->paint();
    // Where the engine has drawn nothing yet (a view just made, or grown), the
    // page's background shows, as in a browser, rather than the frame's grey.
    GdkRGBA background;
    webkit_web_view_get_background_color(view_, &background);
    cr->set_source_rgba(background.red, background.green, background.blue, background.alpha);
    cr->rectangle(kFrameWidth, kFrameWidth, get_allocated_width() - 2 * kFrameWidth,
                  get_allocated_height() - 2 * kFrameWidth);
    cr->fill();
    Gtk::Box::on_draw(cr);
    stand_in_.Paint(cr->cobj(), kFrameWidth, kFrameWidth);
    return false;
  }

 private:
  WebKitWebView* view_;
  ViewStandIn stand_in_;
};

WebKitBrowser::WebKitBrowser(WebKitWebContext* context)
    : host_(std::make_shared<WebViewHost>(*this)) {
  Gtk::Main::init_gtkmm_internals();
  // Every program that starts the engine has the guard.
  static_cast<void>(ProcessStartsAnswered());
  WebKitWebView* view = NewWebView(context ? context : AppWebContext());

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Composited: a scroll must not cost the web process a repaint of the whole
  // view, since a capture scrolls and renders the view at every step.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  webkit_settings_set_enable_javascript(settings, TRUE);
  // Back and Forward show the page as it was left, from the engine's page
  // cache, as a browser does: a call still pending into a page that leaves
  // is ended and cancelled when the next page commits (EngineCalls::Committed).
  webkit_settings_set_enable_page_cache(settings, TRUE);
  webkit_web_view_set_zoom_level(view, 1.0);
  host_->Attach(view);
  // Workarounds of engine faults (engine_faults_gtk.h) in the versions they were seen in.
  if (EngineHasKnownFaults()) RedrawViewWhole(GTK_WIDGET(view));
  frame_ = std::make_unique<Frame>(view);
}

WebKitBrowser::~WebKitBrowser() {
  GObjectPtr<WebKitWebView> view = host_->Detach();
  frame_.reset();  // destroys the web view widget with it; `view` drops the last reference
}

Gtk::Widget& WebKitBrowser::widget() { return *frame_; }

WebKitWebView* WebKitBrowser::web_view() { return host_->view(); }

void WebKitBrowser::Navigate(const std::string& url) {
  const std::string uri = CompleteAddress(url);
  if (uri.empty()) return;
  if (page_headers_.empty()) {
    host_->Request([uri](WebKitWebView* view) { webkit_web_view_load_uri(view, uri.c_str()); });
    return;
  }
  host_->Request([uri, headers = page_headers_](WebKitWebView* view) {
    GObjectPtr<WebKitURIRequest> request(webkit_uri_request_new(uri.c_str()));
    // None for an address that is not HTTP.
    if (SoupMessageHeaders* fields = webkit_uri_request_get_http_headers(request.get())) {
      for (const auto& [name, value] : headers) {
        soup_message_headers_append(fields, name.c_str(), value.c_str());
      }
    }
    webkit_web_view_load_request(view, request.get());
  });
}

void WebKitBrowser::SetPageHeaders(std::vector<std::pair<std::string, std::string>> headers) {
  page_headers_ = std::move(headers);
}

void WebKitBrowser::GoBack() { host_->Request(webkit_web_view_go_back); }

void WebKitBrowser::GoForward() { host_->Request(webkit_web_view_go_forward); }

void WebKitBrowser::Refresh() { host_->Request(webkit_web_view_reload); }

void WebKitBrowser::Stop() { host_->StopLoading(); }

LoadState WebKitBrowser::Loading() { return host_->Loading(); }

void WebKitBrowser::EndPage() { host_->EndPage(); }

Task<JSValuePtr> WebKitBrowser::CallScript(const ScriptCall& script, GVariant* arguments,
                                           int least_ms) {
  return host_->calls().CallFunction(script, arguments, least_ms);
}

Task<JSValuePtr> WebKitBrowser::RunPageScript(std::string body, std::string source_uri,
                                              int least_ms) {
  const std::shared_ptr<WebViewHost> host = host_;
  WebKitWebView* view = web_view();
  GObjectPtr<GAsyncResult> result = co_await host->calls().WaitFor(
      [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        webkit_web_view_call_async_javascript_function(view, body.c_str(), gssize(body.size()),
                                                       nullptr, nullptr, source_uri.c_str(),
                                                       cancellable, callback, data);
      },
      least_ms);
  ErrorOut error;
  JSValuePtr value(
      webkit_web_view_call_async_javascript_function_finish(view, result.get(), error));
  if (!value) throw BrowserError(error.Text("The script failed"));
  co_return value;
}

void WebKitBrowser::ShowErrorPages(bool show) { host_->ShowErrorPages(show); }

bool WebKitBrowser::ShowsErrorPages() const { return host_->shows_error_pages(); }

void WebKitBrowser::SetReplyTimeLimit(int ms) { host_->calls().SetTimeLimit(ms); }

std::string WebKitBrowser::CurrentAddress() {
  const char* uri = webkit_web_view_get_uri(web_view());
  return uri ? uri : "";
}

std::shared_ptr<Document> WebKitBrowser::CurrentDocument() {
  const char* uri = webkit_web_view_get_uri(web_view());
  if (!uri || !*uri) return nullptr;
  // While the page's process has ended the document fails, so a save tells why.
  return std::make_shared<WebKitDocument>(host_);
}

void WebKitBrowser::ShareWebProcesses() { g_share_web_processes = true; }

void WebKitBrowser::RegisterAppScheme(const std::string& folder) { ServeAppPages(folder); }

std::unique_ptr<StopRequest> WebKitBrowser::BeginStoppable() { return host_->BeginStoppable(); }

}  // namespace vidrelle::browser
