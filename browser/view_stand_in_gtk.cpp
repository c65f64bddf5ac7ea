/*
 * Shows a snapshot of the page in place of the engine's frame when the view is resized during a
 * navigation. LoadChanged marks the time from the start of a load to the engine's first drawing
 * after the commit, Resized asks for a snapshot in that time, and Paint draws it once Rendered has
 * stored it. EngineDrew, run by an invalidate hook on the view's own window, ends that time and
 * drops the picture. Without the known engine fault no handler is connected and Paint draws
 * nothing.
 */
#include "browser/view_stand_in_gtk.h"

#include <utility>

#include "browser/engine_faults_gtk.h"
#include "browser/view_redraw_gtk.h"

namespace vidrelle::browser {

ViewStandIn::ViewStandIn(WebKitWebView* view, std::function<void()> redraw)
    : view_(view), redraw_(std::move(redraw)) {
  // Workaround of an engine fault (engine_faults_gtk.h), from the version it was seen in.
  if (!EngineHasKnownFaults()) return;
  handlers_ = {
      g_signal_connect_after(view, "size-allocate",
                             G_CALLBACK(+[](GtkWidget*, GdkRectangle* area, ViewStandIn* self) {
                               self->Resized(area->width, area->height);
                             }),
                             this),
      g_signal_connect(view, "load-changed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, ViewStandIn* self) {
                         self->LoadChanged(event);
                       }),
                       this),
      g_signal_connect(
          view, "web-process-terminated",
          G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, ViewStandIn* self) {
            self->navigating_ = self->settling_ = false;
            self->Drop();
          }),
          this),
      g_signal_connect_after(
          view, "realize",
          G_CALLBACK(+[](GtkWidget*, ViewStandIn* self) { self->WatchWindow(true); }), this),
      g_signal_connect(view, "unrealize",
                       G_CALLBACK(+[](GtkWidget*, ViewStandIn* self) { self->WatchWindow(false); }),
                       this),
  };
  if (gtk_widget_get_realized(GTK_WIDGET(view))) WatchWindow(true);
}

ViewStandIn::~ViewStandIn() {
  // The handlers, the hook and a running snapshot all hold `this`, so each is ended here; `view_`
  // is a plain pointer and must still be alive.
  for (gulong handler : handlers_) g_signal_handler_disconnect(view_, handler);
  if (window_) RemoveInvalidateHook(window_.get(), this);
  if (rendering_) g_cancellable_cancel(rendering_.get());
}

void ViewStandIn::Paint(cairo_t* cr, double x, double y) const {
  // A picture of an earlier size is not stretched: with one 800 wide and the view now 1000,
  // nothing is painted until the new snapshot arrives.
  if (!picture_ || cairo_image_surface_get_width(picture_.get()) != width_ ||
      cairo_image_surface_get_height(picture_.get()) != height_) {
    return;
  }
  cairo_save(cr);
  cairo_set_source_surface(cr, picture_.get(), x, y);
  cairo_rectangle(cr, x, y, width_, height_);
  cairo_fill(cr);
  cairo_restore(cr);
}

// What the engine draws of its own accord comes as a redraw of the view's own
// window; what the toolkit redraws around it does not.
void ViewStandIn::WatchWindow(bool realized) {
  if (window_) RemoveInvalidateHook(window_.get(), this);
  window_.reset();
  if (!realized) {
    Drop();
    return;
  }
  window_ = RefObject(gtk_widget_get_window(GTK_WIDGET(view_)));
  if (window_) AddInvalidateHook(window_.get(), this, [this](cairo_region_t*) { EngineDrew(); });
}

void ViewStandIn::Resized(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  // Before the engine's first drawing there is no page to take a picture of.
  if (Holding() && engine_drew_) {
    Render();
  } else {
    Drop();
  }
}

void ViewStandIn::LoadChanged(WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_STARTED) {
    navigating_ = true;
    settling_ = false;
  } else if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    // The engine goes on showing the last frame until the next page has drawn.
    settling_ = settling_ || navigating_;
    // Cleared only after settling_ has read it. A finish that follows the commit finds it false,
    // and so does not bring settling_ back if the engine has drawn in between.
    navigating_ = false;
  }
}

void ViewStandIn::EngineDrew() {
  engine_drew_ = true;
  if (navigating_) {
    // Only a scroll of the page on show is drawn meanwhile: rendered again.
    if (picture_ || rendering_) Render();
    return;
  }
  settling_ = false;
  Drop();
}

void ViewStandIn::Render() {
  // One snapshot counts at a time: while the view is being dragged wider, each new size cancels
  // the snapshot before, whose callback then leaves this object alone.
  if (rendering_) g_cancellable_cancel(rendering_.get());
  rendering_.reset(g_cancellable_new());
  GdkRGBA background;
  webkit_web_view_get_background_color(view_, &background);
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
      background.alpha < 1 ? WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND
                           : WEBKIT_SNAPSHOT_OPTIONS_NONE,
      rendering_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        SurfacePtr picture(
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error));
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error) g_error_free(error);
        // Cancelled, the stand-in may be gone.
        if (!cancelled) static_cast<ViewStandIn*>(data)->Rendered(std::move(picture));
      },
      this);
}

void ViewStandIn::Rendered(SurfacePtr picture) {
  // Cleared on failure too, as the request is over; an earlier picture then stays, and Paint shows
  // it only if its size still fits.
  rendering_.reset();
  if (!picture || cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(picture.get()) != CAIRO_SURFACE_TYPE_IMAGE || !Holding()) {
    return;
  }
  picture_ = std::move(picture);
  // redraw_ must not invalidate the view's own window: EngineDrew would take that for a frame of
  // the engine's.
  redraw_();
}

void ViewStandIn::Drop() {
  if (rendering_) g_cancellable_cancel(rendering_.get());
  rendering_.reset();
  if (!picture_) return;
  picture_.reset();
  redraw_();
}

}  // namespace vidrelle::browser
