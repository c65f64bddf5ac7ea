// What a command-line run does to a page between its load and its capture:
// hidden elements, a style sheet, a delay, a wait for an element, a script.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "app/command_line.h"
#include "browser/user_styles_gtk.h"
#include "browser/webkit_browser_gtk.h"
#include "platform/task.h"

namespace vidrelle {

// The file at `path`, named by `option`, into `text`; the error line (without
// the program's name) when it cannot be read, else "".
std::string ReadOptionFile(const std::string& option, const std::string& path, std::string& text);

// Why the page could not be read or saved, for the engine's failures of `kind`
// that the user should hear in the run's words: after a script, that the script
// did it. "" for the others, whose own text tells.
std::string PageFailureText(browser::BrowserError::Kind kind, const CaptureRequest& request);

class PagePreparation {
 public:
  explicit PagePreparation(const CaptureRequest& request) : request_(request) {}

  // Reads the style sheet and the script; the error line when one cannot be
  // read, else "". Before anything loads.
  std::string ReadFiles();
  // Puts the style sheet in `browser`, for every page it loads from now on.
  void AddStyleSheet(browser::WebKitBrowser& browser);
  // The steps, on the page `browser` has loaded; the error line when one
  // fails, else "".
  Task<std::string> Prepare(browser::WebKitBrowser& browser);

 private:
  Task<std::string> Steps(browser::WebKitBrowser& browser);
  Task<std::string> HideElements(browser::WebKitBrowser& browser);
  Task<std::string> WaitUntilShown(browser::WebKitBrowser& browser);
  Task<std::string> RunScript(browser::WebKitBrowser& browser);

  const CaptureRequest& request_;
  std::string style_;
  std::optional<browser::PageLevelStyleSheet> sheet_;  // made once, for every browser
  std::string script_;
  // Each browser of the run keeps the rules for every page it loads after.
  std::set<const browser::WebKitBrowser*> hiding_added_;
};

}  // namespace vidrelle
