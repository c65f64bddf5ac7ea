// A browser in a window of its own that is never shown on any screen, yet
// realised and laid out at the size it is given, which the engine needs to lay
// the page out and render it.
#pragma once

#include <gtkmm/offscreenwindow.h>

#include "browser/engine_replies_gtk.h"
#include "browser/webkit_browser_gtk.h"

namespace vidrelle::browser {

class OffscreenBrowser {
 public:
  // Where the browser keeps cookies and site storage.
  enum class SiteData {
    Program,   // the program's own, which the window keeps too (AppWebContext)
    InMemory,  // in memory only, apart from the window's (PrivateWebContext)
  };

  explicit OffscreenBrowser(SiteData data);
  ~OffscreenBrowser();
  OffscreenBrowser(const OffscreenBrowser&) = delete;
  OffscreenBrowser& operator=(const OffscreenBrowser&) = delete;

  WebKitBrowser& browser() { return browser_; }

  // Sizes the browser, frame included, and goes on once the view has taken
  // the width; false when it does not in time.
  Task<bool> Resize(int width, int height);
  // Lets what the page paints no background under show through: the view's
  // own background transparent, its renderings with their alpha.
  void SetTransparentBackground();
  // Pixels the view renders for one page pixel.
  int ScaleFactor();
  // Ends the web process of the page; the next load starts another. A page
  // left running a script forever would keep it running after the program
  // ends, until the engine's own watchdog ends it.
  void EndWebProcess();

 private:
  static void OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer self);

  WebKitBrowser browser_;
  Gtk::OffscreenWindow window_;
  Wakeup laid_out_;
  gulong allocate_handler_ = 0;
};

}  // namespace vidrelle::browser
