// What the web view may do on a page's behalf: downloads, new windows, script
// dialogs and printing, each answered so that nothing holds the page's script
// or leaves the view.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace vidrelle::browser {

// Connects the policies to `view`; gives the handler ids.
std::vector<gulong> ConnectViewPolicies(WebKitWebView* view);

// Who hears of the downloads `view` refuses: `report`, which must outlive the
// view's use of it; nullptr for nobody.
using DownloadReport = std::function<void(const std::string& address)>;
void SetDownloadReport(WebKitWebView* view, const DownloadReport* report);
// Tells the view's report that a download of `address` was refused.
void ReportRefusedDownload(WebKitWebView* view, const char* address);

}  // namespace vidrelle::browser
