#include "app/capture_command_gtk.h"

#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "app/browser_identity_gtk.h"
#include "app/data_dir.h"
#include "app/output_names.h"
#include "app/page_attempts_gtk.h"
#include "app/page_preparation_gtk.h"
#include "app/private_display.h"
#include "app/run_messages.h"
#include "app/run_options.h"
#include "app/run_report.h"
#include "app/standard_streams.h"
#include "browser/engine_wait_gtk.h"
#include "browser/network_activity_gtk.h"
#include "browser/offscreen_browser_gtk.h"
#include "browser/page_load_gtk.h"
#include "capture/save_picture.h"
#include "platform/scroll_bar.h"
#include "platform/settings_dir.h"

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

// The default width reads the settings file but never creates its folder.
int DefaultWidth() {
  std::string folder;
  try {
    folder = SettingsFolderPath();
  } catch (const std::system_error&) {
    // No home folder: no settings either.
  }
  return StoredPresetWidth(folder.empty() ? "" : folder + "/" + kSettingsFileName);
}

// One page at one width: the unit of a run, and one picture.
struct Shot {
  int number = 0;  // the address's, from 1
  std::string address;
  std::string loaded;  // what the browser loads for it (AddressToLoad)
  int width = 0;
  int scale = 1;
  // Of the page's pictures: each selector's element with its file, in order;
  // one without a selector when there are none.
  std::vector<std::pair<std::string, std::string>> parts;
};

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

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The address as given, and what was loaded for it where that differs.
std::string Tried(const Shot& shot) {
  return shot.loaded == shot.address ? shot.address : shot.address + "（" + shot.loaded + "）";
}

// The records of all the page's pictures, each with its file and selector.
std::vector<PictureRecord> RecordsOf(const Shot& shot, const Slot& slot) {
  std::vector<PictureRecord> records;
  for (const auto& [selector, path] : shot.parts) {
    PictureRecord& record = records.emplace_back();
    record.address = shot.address;
    record.width = shot.width;
    record.file = path;
    record.scale = shot.scale;
    record.attempts = slot.attempts;
    record.seconds = SecondsSince(slot.started);
    if (!selector.empty()) record.selector = selector;
  }
  return records;
}

// Tells the failure of the page once for each of its pictures.
void PageFailed(const Shot& shot, const Slot& slot, RunReport& report, const std::string& why,
                std::optional<int> http_status = std::nullopt) {
  for (PictureRecord& record : RecordsOf(shot, slot)) {
    record.http_status = http_status;
    report.Failed(record, why);
  }
}

// Writes the picture of one part of the page loaded in the slot, or of all of
// it; false after a failure.
bool SavePart(Slot& slot, const CaptureRequest& request, RunReport& report, PictureRecord record,
              const std::string& selector) {
  const auto pass = [&report](int64_t done, int64_t most) {
    report.Pass(done, most);
    return true;
  };
  std::string failure;
  try {
    capture::CaptureOptions options{request.scale, selector, request.clip, request.omit_background};
    const capture::PictureTarget target =
        request.ToStandardOutput()
            ? capture::PictureTarget::Stream(OwnStandardOutput(), record.file)
            : capture::PictureTarget(record.file);
    const std::optional<capture::SavedPicture> saved = capture::SaveDocumentPicture(
        slot.browser, target, request.Format(), VerticalScrollBarWidth, pass, options);
    if (saved) {
      record.picture_width = saved->width;
      record.picture_height = saved->height;
      record.bytes = static_cast<long long>(saved->bytes);
    } else {
      failure = "无法保存 " + record.file + "：这个网页没有可保存的文档";
    }
  } catch (const capture::SaveError& e) {
    const std::string changed =
        e.kind == capture::SaveError::Kind::PageChanged && !request.script_file.empty()
            ? "图片没有保存：" + PageFailureText(browser::BrowserError::Kind::PageChanged, request)
            : "";
    failure = record.file + "：" + (changed.empty() ? capture::SaveErrorMessage(e) : changed);
  } catch (const browser::BrowserError& e) {
    // Raised before the capture reads the page.
    const std::string text = PageFailureText(e.kind(), request);
    failure = record.file + "：图片没有保存：" + (text.empty() ? e.what() : text);
  } catch (const std::exception& e) {
    // One page's failure ends its picture, not the run.
    failure = record.file + "：" + e.what();
  }
  record.seconds = SecondsSince(slot.started);
  if (!failure.empty()) {
    report.Failed(record, failure);
    return false;
  }
  report.Saved(record);
  return true;
}

// Writes the pictures of the page loaded in the slot; false after a failure.
bool SaveLoadedPage(Slot& slot, const CaptureRequest& request, RunReport& report,
                    const browser::PageLoad& load, PagePreparation& preparation) {
  const Shot& shot = slot.shot;
  std::optional<int> http_status;
  if (load.http_status > 0) http_status = load.http_status;
  if (load.outcome == browser::PageLoad::Outcome::TimedOut) {
    PageFailed(shot, slot, report,
               "网页在 " + SecondsText(request.wait_seconds) + " 秒内没有载入完成：" + Tried(shot),
               http_status);
    return false;
  }
  if (load.outcome == browser::PageLoad::Outcome::Failed) {
    PageFailed(shot, slot, report, LoadFailureText(shot.address, Tried(shot), load), http_status);
    return false;
  }
  if (slot.activity) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        slot.deadline - std::chrono::steady_clock::now());
    if (!slot.activity->WaitUntilQuiet(kNetworkIdleMs, int(left.count()))) {
      PageFailed(shot, slot, report,
                 "网页的网络请求在 " + SecondsText(request.wait_seconds) + " 秒内没有停下来：" +
                     Tried(shot),
                 http_status);
      return false;
    }
  }
  if (load.http_status >= 400) {
    PrintFailure(LoadFailureText(shot.address, Tried(shot), load) + "；保存的是这个错误页");
  }
  if (const std::string error = preparation.Prepare(slot.browser); !error.empty()) {
    PageFailed(shot, slot, report, shot.address + "：" + error, http_status);
    return false;
  }
  bool saved = true;
  std::vector<PictureRecord> records = RecordsOf(shot, slot);
  for (size_t k = 0; k < records.size(); ++k) {
    records[k].http_status = http_status;
    // After a failure the page may be gone: its other elements fail alike.
    saved = SavePart(slot, request, report, records[k], shot.parts[k].first) && saved;
  }
  return saved;
}

// Sets the slot's browser to the shot's width and starts loading its page;
// false when the browser does not take the width.
bool StartShot(Slot& slot, const Shot& shot, const CaptureRequest& request, RunReport& report,
               int attempt = 1) {
  slot.shot = shot;
  slot.attempts = attempt;
  slot.started = std::chrono::steady_clock::now();
  slot.deadline =
      slot.started + std::chrono::milliseconds(std::lround(request.wait_seconds * 1000));
  // A picture that could not be written is not worth a load.
  for (const auto& part : shot.parts) {
    if (const std::string error = PrepareOutputFolder(part.second); !error.empty()) {
      PageFailed(shot, slot, report, part.second + "：" + error);
      return false;
    }
  }
  // The browser inside the simulated screen is its width - 8 wide, as in the window.
  if (!slot.offscreen.Resize(shot.width - 8,
                             request.view_height + 2 * browser::WebKitBrowser::kFrameWidth)) {
    PageFailed(shot, slot, report, "无法把浏览器设为 " + std::to_string(shot.width) + " 像素宽");
    return false;
  }
  if (slot.activity) slot.activity->Reset();
  slot.loading = std::make_unique<browser::PageLoading>(slot.browser, shot.loaded, request.login);
  return true;
}

// Ends the slot's load, as it went or cut off, and writes the picture; or
// loads the page again when it failed and may do better.
void FinishShot(Slot& slot, const CaptureRequest& request, RunReport& report,
                PagePreparation& preparation) {
  const bool timed_out = !slot.loading->Ended();
  const browser::PageLoad load = slot.loading->Finish(timed_out);
  slot.loading.reset();
  if (slot.attempts <= request.retries && WorthRetrying(load)) {
    const Shot shot = slot.shot;
    PrintFailure(LoadFailureText(shot.address, Tried(shot), load) + "；再试一次（第 " +
                 std::to_string(slot.attempts + 1) + " 次）");
    StartShot(slot, shot, request, report, slot.attempts + 1);
    return;
  }
  if (!SaveLoadedPage(slot, request, report, load, preparation)) {
    // The page may be left running a script forever.
    slot.offscreen.EndWebProcess();
  }
}

// Every picture of the run, each address at each width in the order given.
std::vector<Shot> ShotsOf(const CaptureRequest& request) {
  const std::vector<int> widths =
      request.widths.empty() ? std::vector<int>{DefaultWidth()} : request.widths;
  std::vector<Shot> shots;
  for (size_t i = 0; i < request.addresses.size(); ++i) {
    const int number = int(i + 1);
    if (!InShard(request.shard, number)) continue;
    for (int width : widths) {
      const int number = int(i + 1);
      Shot shot{number, request.addresses[i], AddressToLoad(request.addresses[i]),
                width,  request.scale,        {}};
      const auto path = [&](int k) {
        return OutputPath(request.output, number, request.addresses[i], width, k);
      };
      for (size_t k = 0; k < request.selectors.size(); ++k) {
        shot.parts.emplace_back(request.selectors[k], path(int(k + 1)));
      }
      if (shot.parts.empty()) shot.parts.emplace_back("", path(1));
      shots.push_back(std::move(shot));
    }
  }
  return shots;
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
