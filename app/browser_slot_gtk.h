// A browser of a command-line run: it loads one shot's page at a time and
// writes its pictures, as one task a shot, side by side with the run's other
// browsers.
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
#include "platform/task.h"

namespace vidrelle {

// A browser of the run, and the shot it works on.
struct Slot {
  browser::OffscreenBrowser offscreen;
  browser::WebKitBrowser& browser;
  Shot shot;
  int attempts = 0;  // loads of the shot so far
  std::chrono::steady_clock::time_point started, deadline;
  std::unique_ptr<browser::NetworkActivity> activity;  // for --wait-until network-idle

  explicit Slot(browser::OffscreenBrowser::SiteData data)
      : offscreen(data), browser(offscreen.browser()) {}
};

// Sets the slot's browser to the shot's width, loads its page within the
// run's --wait, again after a failure that may go better (--retries), takes the
// page's own steps and writes its pictures; every outcome goes to `report`.
Task<void> RunShot(Slot& slot, Shot shot, const CaptureRequest& request, RunReport& report,
                   PagePreparation& preparation);

}  // namespace vidrelle
