// Steps a command-line run takes in a loaded page before its capture, run by
// the page-steps.js functions in the browser's private world.
#pragma once

#include <string>
#include <vector>

#include "browser/webkit_browser_gtk.h"

namespace vidrelle::browser {

// The rules that hide what each of `hidden` selects, once every one of
// `selectors` (`hidden` among them) is found usable in the page; when one is
// not, none, and that selector in `unusable`. Raises BrowserError.
Task<std::vector<std::string>> HidingRules(WebKitBrowser& browser,
                                           std::vector<std::string> selectors,
                                           std::vector<std::string> hidden, std::string& unusable);

// Waits in the page until an element that `selector` matches is shown, for
// `time_ms` at the most; whether one was. Raises BrowserError.
Task<bool> WaitUntilShown(WebKitBrowser& browser, std::string selector, int time_ms);

}  // namespace vidrelle::browser
