// The browser's identity for a command-line run: its user agent, the headers of
// its page requests, cookies from a file, the colour scheme pages see. A run
// that sets any of them keeps its site data in memory, apart from the window's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/cookie_file.h"
#include "browser/offscreen_browser_gtk.h"
#include "browser/webkit_browser_gtk.h"
#include "platform/task.h"

namespace vidrelle {

class BrowserIdentity {
 public:
  explicit BrowserIdentity(const CaptureRequest& request) : request_(request) {}

  // Reads the cookie file and sets what the toolkit reads as it starts; the
  // error line when the file cannot be read, else "". Before anything loads.
  std::string Prepare();
  // Where the run's browsers keep site data: in memory when any of the
  // identity is given, else in the program's own.
  browser::OffscreenBrowser::SiteData SiteData() const;
  // Gives `browser` the identity; the error line when the engine refuses the
  // cookies, else "". Before its first load.
  Task<std::string> Apply(browser::WebKitBrowser& browser);
  // Writes the run's changes to the engine's cookies into the file, merged with
  // what others wrote there meanwhile; the error line when that fails, else "".
  Task<std::string> SaveCookies(browser::WebKitBrowser& browser);

 private:
  bool Given() const;
  // Writes the engine's cookies `now` back as SaveCookies says.
  std::string WriteBack(const std::optional<std::vector<Cookie>>& now);

  const CaptureRequest& request_;
  CookieFile read_;              // the file as read
  std::vector<Cookie> cookies_;  // those of its cookies the engine is given
  std::vector<Cookie> given_;    // the engine's cookies once given
  bool cookies_given_ = false;
};

}  // namespace vidrelle
