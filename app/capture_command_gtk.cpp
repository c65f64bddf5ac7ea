#include "app/capture_command_gtk.h"

#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Takes the next shot of the run for `slot` while there is one, each as one
// task from its load to its last picture.
Task<void> TakeShots(Slot& slot, const std::vector<Shot>& shots, size_t& next,
                     const CaptureRequest& request, RunReport& report,
                     PagePreparation& preparation) {
  while (next < shots.size()) {
    const Shot& shot = shots[next++];
    co_await RunShot(slot, shot, request, report, preparation);
  }
}

// Hands the pictures out in order to the slots as they come free; each slot's
// page goes from its load to its pictures side by side with the others'.
Task<int> RunShots(const CaptureRequest& request, const std::vector<Shot>& shots,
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
      co_return int(shots.size());
    }
    if (const std::string error = co_await identity.Apply(slots.back()->browser); !error.empty()) {
      PrintFailure(error);
      co_return int(shots.size());
    }
    preparation.AddStyleSheet(slots.back()->browser);
    if (request.omit_background) slots.back()->offscreen.SetTransparentBackground();
    if (request.wait_until == CaptureRequest::WaitUntil::NetworkIdle) {
      slots.back()->activity = std::make_unique<browser::NetworkActivity>(slots.back()->browser);
    }
  }
  size_t next = 0;
  std::vector<Task<void>> workers;
  for (auto& slot : slots) {
    workers.push_back(TakeShots(*slot, shots, next, request, report, preparation));
  }
  co_await AllOf(workers);
  ClearProgressLine();
  int failures = report.failures();
  // The browsers share one context, so one of them holds the run's cookies.
  if (slots.empty()) co_return failures;
  if (const std::string error = co_await identity.SaveCookies(slots.front()->browser);
      !error.empty()) {
    PrintFailure(error);
    ++failures;
  }
  co_return failures;
}

// Runs the program's one main loop until `run` has ended; its result.
int RunToEnd(Task<int> run) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  run.Start([loop] { g_main_loop_quit(loop); });
  if (!run.done()) g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return run.Result();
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
  return RunToEnd(RunShots(request, shots, identity, preparation)) == 0 ? 0 : 1;
}

}  // namespace vidrelle
