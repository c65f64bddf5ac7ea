// A browser of a command-line run: it loads one shot's page at a time and
// writes its pictures.
#pragma once

#include <chrono>
#include <memory>

#include "app/capture_request.h"
#include "app/page_preparation_gtk.h"
#include "app/run_messages.h"
#include "app/shots.h"
#include "browser/network_activity_gtk.h"
#include "browser/offscreen_browser_gtk.h"
#include "browser/page_load_gtk.h"

namespace vidrelle {

// A browser of the run, and the page it loads.
struct Slot {
  browser::OffscreenBrowser offscreen;
  browser::WebKitBrowser& browser;
  // While a page loads in it:
  std::unique_ptr<browser::PageLoading> loading;
  Shot shot;
  int attempts = 0;  // loads of the shot so far
  std::chrono::steady_clock::time_point started, deadline;
  std::unique_ptr<browser::NetworkActivity> activity;  // for --wait-until network-idle

  explicit Slot(browser::OffscreenBrowser::SiteData data)
      : offscreen(data), browser(offscreen.browser()) {}
};

// Sets the slot's browser to the shot's width and starts loading its page;
// false when the browser does not take the width.
bool StartShot(Slot& slot, const Shot& shot, const CaptureRequest& request, RunReport& report,
               int attempt = 1);

// Ends the slot's load, as it went or cut off, and writes the picture; or
// loads the page again when it failed and may do better.
void FinishShot(Slot& slot, const CaptureRequest& request, RunReport& report,
                PagePreparation& preparation);

}  // namespace vidrelle
