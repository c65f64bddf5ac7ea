// What the web view may do on a page's behalf: downloads, new windows, script
// dialogs and printing, each answered so that nothing holds the page's script
// or leaves the view.
#pragma once

#include <webkit2/webkit2.h>

#include <vector>

namespace vidrelle::browser {

// Connects the policies to `view`; gives the handler ids.
std::vector<gulong> ConnectViewPolicies(WebKitWebView* view);

}  // namespace vidrelle::browser
