#include "app/capture_command_gtk.h"

#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "app/browser_identity_gtk.h"
#include "app/browser_slot_gtk.h"
#include "app/data_dir.h"
#include "app/page_preparation_gtk.h"
#include "app/private_display.h"
#include "app/run_messages.h"
#include "app/shots.h"
#include "app/standard_streams.h"
#include "browser/engine_wait_gtk.h"
#include "browser/network_activity_gtk.h"

namespace vidrelle {

namespace {

// The engine's limit for one call, shortened by $VIDRELLE_REPLY_LIMIT_MS
// (1000 up to the default) so that tests of a page that never answers need not
// wait the whole limit out; anything else leaves the default.
void TakeReplyLimitFromEnvironment(browser::WebKitBrowser& browser) {
  const char* text = std::getenv("VIDRELLE_REPLY_LIMIT_MS");
  if (!text || !*text) return;
  char* end = nullptr;
  errno = 0;
  const long ms = std::strtol(text, &end, 10);
  if (errno || *end || ms < 1000 || ms > browser::WebKitBrowser::kReplyTimeLimitMs) return;
  browser.SetReplyTimeLimit(int(ms));
}

// Hands the pictures out in order to the slots as they come free, and saves
// each page once it has loaded; the loads of the others go on meanwhile.
int RunShots(const CaptureRequest& request, const std::vector<Shot>& shots,
             BrowserIdentity& identity, PagePreparation& preparation) {
  RunReport report(request, shots.size() * std::max<size_t>(request.selectors.size(), 1));
  std::vector<std::unique_ptr<Slot>> slots;
  const size_t count = std::min(size_t(std::max(request.jobs, 1)), shots.size());
  for (size_t i = 0; i < count; ++i) {
    slots.push_back(std::make_unique<Slot>(identity.SiteData()));
    TakeReplyLimitFromEnvironment(slots.back()->browser);
    // A display that sets its own scale (Wayland) would give pictures at another
    // density than the one asked for.
    if (slots.back()->offscreen.ScaleFactor() != request.scale) {
      PrintFailure("无法按 " + std::to_string(request.scale) +
                   " 倍的像素密度绘制网页：图形显示不支持");
      return int(shots.size());
    }
    if (const std::string error = identity.Apply(slots.back()->browser); !error.empty()) {
      PrintFailure(error);
      return int(shots.size());
    }
    preparation.AddStyleSheet(slots.back()->browser);
    if (request.omit_background) slots.back()->offscreen.SetTransparentBackground();
    if (request.wait_until == CaptureRequest::WaitUntil::NetworkIdle) {
      slots.back()->activity = std::make_unique<browser::NetworkActivity>(slots.back()->browser);
    }
  }
  size_t next = 0;
  const auto busy = [&] {
    return std::any_of(slots.begin(), slots.end(), [](const auto& s) { return bool(s->loading); });
  };
  const auto due = [](const Slot& slot) {
    return slot.loading &&
           (slot.loading->Ended() || std::chrono::steady_clock::now() >= slot.deadline);
  };
  while (next < shots.size() || busy()) {
    for (auto& slot : slots) {
      while (!slot->loading && next < shots.size())
        StartShot(*slot, shots[next++], request, report);
    }
    report.Loading();
    auto first_deadline = std::chrono::steady_clock::time_point::max();
    for (const auto& slot : slots) {
      if (slot->loading) first_deadline = std::min(first_deadline, slot->deadline);
    }
    if (first_deadline == std::chrono::steady_clock::time_point::max()) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        first_deadline - std::chrono::steady_clock::now());
    browser::RunLoopUntil(
        [&] {
          return std::any_of(slots.begin(), slots.end(), [&](const auto& s) { return due(*s); });
        },
        int(std::max<int64_t>(left.count(), 0)) + 1);
    for (auto& slot : slots) {
      if (due(*slot)) FinishShot(*slot, request, report, preparation);
    }
  }
  ClearProgressLine();
  int failures = report.failures();
  // The browsers share one context, so one of them holds the run's cookies.
  if (slots.empty()) return failures;
  if (const std::string error = identity.SaveCookies(slots.front()->browser); !error.empty()) {
    PrintFailure(error);
    ++failures;
  }
  return failures;
}

}  // namespace

int RunCaptureCommand(const CaptureRequest& request) {
  const char* debug = g_getenv("G_MESSAGES_DEBUG");
  if (!request.verbose && !(debug && *debug)) QuietLibraries();
  KeepStandardOutput();
  // A reader that goes away fails the picture's write with EPIPE, told as such.
  if (request.ToStandardOutput()) signal(SIGPIPE, SIG_IGN);
  // Drawn offscreen, the page needs no accessibility bridge: none for GTK, and
  // an empty bus address for the engine's web processes, which inherit it.
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("WEBKIT_A11Y_BUS_ADDRESS", "", 1);
  BrowserIdentity identity(request);
  PagePreparation preparation(request);
  for (const std::string& error : {identity.Prepare(), preparation.ReadFiles()}) {
    if (!error.empty()) {
      PrintFailure(error);
      return 2;
    }
  }
  const std::vector<Shot> shots = ShotsOf(request);
  if (shots.empty()) return 0;  // a shard the list leaves nothing to
  // The run draws at one density, set before GTK starts: the offscreen window
  // and the engine then render that many pixels per page pixel while the page
  // keeps its layout. Set at 1 too, so that the user's own scale changes nothing.
  setenv("GDK_SCALE", std::to_string(request.scale).c_str(), 1);
  PrivateDisplay display;
  if (PrivateDisplay::Needed()) {
    if (const std::string error = display.Start(); !error.empty()) {
      PrintFailure(error);
      return 1;
    }
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    PrintFailure("无法连接图形显示，无法载入网页");
    return 1;
  }
  Gtk::Main::init_gtkmm_internals();
  browser::WebKitBrowser::RegisterAppScheme(ProductPageFolder());
  ShowProgressLine(isatty(OwnStandardError()) == 1);
  return RunShots(request, shots, identity, preparation) == 0 ? 0 : 1;
}

}  // namespace vidrelle
