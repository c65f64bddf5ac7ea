/*
 * Hosts a browser in an offscreen window and lets a caller wait until the view has taken a
 * requested width. Each size-allocate signal of the view notifies laid_out_, on which Resize waits
 * with a time limit.
 */
#include "browser/offscreen_browser_gtk.h"

#include "browser/app_pages_gtk.h"

namespace vidrelle::browser {

namespace {

// How long the view may take to get its width: a layout pass, normally.
constexpr int kViewWidthTimeLimitMs = 5000;

}  // namespace

OffscreenBrowser::OffscreenBrowser(SiteData data)
    : browser_(data == SiteData::InMemory ? PrivateWebContext() : nullptr) {
  window_.add(browser_.widget());
  window_.show_all();
  allocate_handler_ =
      g_signal_connect(browser_.web_view(), "size-allocate", G_CALLBACK(OnSizeAllocate), this);
}

OffscreenBrowser::~OffscreenBrowser() {
  // Disconnected before the members are destroyed, so that no late allocation reaches a laid_out_
  // that is gone.
  g_signal_handler_disconnect(browser_.web_view(), allocate_handler_);
}

void OffscreenBrowser::OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer self) {
  static_cast<OffscreenBrowser*>(self)->laid_out_.Notify();
}

Task<bool> OffscreenBrowser::Resize(int width, int height) {
  browser_.widget().set_size_request(width, height);
  GtkWidget* view = GTK_WIDGET(browser_.web_view());
  // The requested width includes the frame on both sides: if the frame were 1 wide, 800 would
  // leave the view 798. The height is not waited for.
  const int view_width = width - 2 * WebKitBrowser::kFrameWidth;
  co_return co_await laid_out_.Until(
      [view, view_width] { return gtk_widget_get_allocated_width(view) == view_width; },
      kViewWidthTimeLimitMs);
}

int OffscreenBrowser::ScaleFactor() {
  return gtk_widget_get_scale_factor(GTK_WIDGET(browser_.web_view()));
}

void OffscreenBrowser::SetTransparentBackground() {
  // With alpha 0 the white does not show.
  const GdkRGBA none = {1, 1, 1, 0};
  webkit_web_view_set_background_color(browser_.web_view(), &none);
}

void OffscreenBrowser::EndWebProcess() {
  webkit_web_view_terminate_web_process(browser_.web_view());
}

}  // namespace vidrelle::browser
