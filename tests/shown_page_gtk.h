// A page opened in a browser of a given size, in a window of its own, and shown
// as a user sees it before pressing a button.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <string>

#include "browser/webkit_browser_gtk.h"
#include "main_loop_gtk.h"
#include "page_script_gtk.h"

namespace vidrelle::testing {

// Puts `browser` into `window` at `widget_width` × `widget_height` (its frame
// included), opens `url` and waits until the view has that size, the page has
// loaded and a frame of it has been drawn.
inline ::testing::AssertionResult ShowPage(browser::WebKitBrowser& browser, Gtk::Window& window,
                                           int widget_width, int widget_height,
                                           const std::string& url) {
  const int frame = 2 * browser::WebKitBrowser::kFrameWidth;
  browser.widget().set_size_request(widget_width, widget_height);
  window.add(browser.widget());
  window.show_all();
  WebKitWebView* view = browser.web_view();
  if (!RunUntil([&] {
        return gtk_widget_get_allocated_width(GTK_WIDGET(view)) == widget_width - frame &&
               gtk_widget_get_allocated_height(GTK_WIDGET(view)) == widget_height - frame;
      })) {
    return ::testing::AssertionFailure() << "the view never took its size";
  }
  browser.Navigate(url);
  if (!RunUntil([&] {
        const char* uri = webkit_web_view_get_uri(view);
        return uri && url == uri && !webkit_web_view_is_loading(view);
      })) {
    return ::testing::AssertionFailure() << url << " did not load";
  }
  const std::string shown =
      RunPageScript(view, "await new Promise(done => requestAnimationFrame(done)); return 'shown';",
                    ScriptForm::AsyncFunction);
  if (shown != "shown") return ::testing::AssertionFailure() << "not drawn: " << shown;
  return ::testing::AssertionSuccess();
}

}  // namespace vidrelle::testing
