#include "browser/webkit_browser_gtk.h"

#include <gtkmm/box.h>
#include <gtkmm/main.h>

#include <algorithm>

#include "browser/address.h"
#include "browser/app_pages_gtk.h"
#include "browser/engine_wait_gtk.h"
#include "browser/page_document_gtk.h"
#include "browser/web_view_host_gtk.h"

namespace vidrelle::browser {

// The 2-pixel grey frame the web view lies in: a window-less box painting its whole
// area, the view inset by margins (a border width would shrink the box's own area).
class WebKitBrowser::Frame : public Gtk::Box {
 public:
  void Hold(Gtk::Widget& child) {
    child.set_margin_start(kFrameWidth);
    child.set_margin_end(kFrameWidth);
    child.set_margin_top(kFrameWidth);
    child.set_margin_bottom(kFrameWidth);
    pack_start(child, Gtk::PACK_EXPAND_WIDGET);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    SetFrameColour(cr->cobj());
    cr->paint();
    return Gtk::Box::on_draw(cr);
  }
};

WebKitBrowser::WebKitBrowser() : host_(std::make_shared<WebViewHost>(*this)) {
  Gtk::Main::init_gtkmm_internals();
  WebKitWebView* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", AppWebContext(), nullptr));

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Composited: a scroll must not cost the web process a repaint of the whole
  // view, since a capture scrolls and renders the view at every step.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_web_view_set_zoom_level(view, 1.0);
  host_->Attach(view);

  frame_ = std::make_unique<Frame>();
  Gtk::Widget* view_widget = Gtk::manage(Glib::wrap(GTK_WIDGET(view)));
  frame_->Hold(*view_widget);
  view_widget->show();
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
  host_->Request([uri](WebKitWebView* view) { webkit_web_view_load_uri(view, uri.c_str()); });
}

void WebKitBrowser::GoBack() { host_->Request(webkit_web_view_go_back); }

void WebKitBrowser::GoForward() { host_->Request(webkit_web_view_go_forward); }

void WebKitBrowser::Refresh() { host_->Request(webkit_web_view_reload); }

void WebKitBrowser::EndPage() { host_->EndPage(); }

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

void WebKitBrowser::RegisterAppScheme(const std::string& folder) { ServeAppPages(folder); }

bool WebKitBrowser::IsWaiting() { return IsInsideWait(); }

void WebKitBrowser::LetInputThrough(Gtk::Window* window) {
  browser::LetInputThrough(window ? GTK_WIDGET(window->gobj()) : nullptr);
}

void WebKitBrowser::LetCloseThrough(Gtk::Window* window) {
  browser::LetCloseThrough(window ? GTK_WIDGET(window->gobj()) : nullptr);
}

void WebKitBrowser::RequestStop(bool requested) { SetStopRequested(requested); }

}  // namespace vidrelle::browser
