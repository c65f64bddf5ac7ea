// What the view shows while the engine holds its frame. From the moment a
// navigation starts until the next page has drawn, the engine draws no change
// to the page on show but a scroll, not even when the view changes size: the
// page would stay laid out at the old width, beside an empty strip, for as
// long as the next page takes to come. Meanwhile a rendering of the page at
// the view's size stands in for the engine's frame.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <vector>

#include "browser/glib_owners.h"

namespace vidrelle::browser {

class ViewStandIn {
 public:
  // `redraw` asks for the area the stand-in is painted in to be drawn again.
  ViewStandIn(WebKitWebView* view, std::function<void()> redraw);
  ~ViewStandIn();
  ViewStandIn(const ViewStandIn&) = delete;
  ViewStandIn& operator=(const ViewStandIn&) = delete;

  // Paints the stand-in over the view, whose top left corner is at (x, y), when
  // there is one of the view's size.
  void Paint(cairo_t* cr, double x, double y) const;

 private:
  bool Holding() const { return navigating_ || settling_; }
  void Resized(int width, int height);
  void LoadChanged(WebKitLoadEvent event);
  // The view asks to be drawn again: the engine has a frame to show.
  void EngineDrew();
  void Render();
  void Rendered(SurfacePtr picture);
  void Drop();
  void WatchWindow(bool realized);

  WebKitWebView* view_;
  std::function<void()> redraw_;
  std::vector<gulong> handlers_;
  GObjectPtr<GdkWindow> window_;  // the view's own, while it is realized
  GObjectPtr<GCancellable> rendering_;
  SurfacePtr picture_;
  int width_ = 0;
  int height_ = 0;
  bool navigating_ = false;  // a navigation has started and its page has not come
  bool settling_ = false;    // its page has come, and the engine has not drawn since
  bool engine_drew_ = false;
};

}  // namespace vidrelle::browser
