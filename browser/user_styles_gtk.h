// Style the user adds to every page a browser loads: a style sheet of their
// own, and rules that hide elements.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/glib_owners.h"
#include "browser/webkit_browser_gtk.h"

namespace vidrelle::browser {

// A sheet at the page's own level, so that it weighs as one of the page's
// sheets (one placed before the page's own). One sheet serves any number of
// browsers.
class PageLevelStyleSheet {
 public:
  explicit PageLevelStyleSheet(const std::string& css);

  // For every page `browser` loads from now on.
  void AddTo(WebKitBrowser& browser);
  // The engine takes the sheets it is given before a page into the page's
  // style only once the page's own sheets change: a page without any would
  // never get it. Given again, it goes into the page at once.
  void Renew(WebKitBrowser& browser);

 private:
  std::unique_ptr<WebKitUserStyleSheet, FreeWith<webkit_user_style_sheet_unref>> sheet_;
};

// Adds `rules` at the user's level, whose important rules outweigh even the
// page's, for every page `browser` loads from now on.
void AddUserRules(WebKitBrowser& browser, const std::vector<std::string>& rules);

}  // namespace vidrelle::browser
