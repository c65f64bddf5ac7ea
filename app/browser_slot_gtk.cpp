#include "app/browser_slot_gtk.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/output_names.h"
#include "app/page_attempts_gtk.h"
#include "app/run_options.h"
#include "app/run_report.h"
#include "app/standard_streams.h"
#include "capture/save_picture.h"
#include "platform/scroll_bar.h"

namespace vidrelle {

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// The time left until `deadline`, in ms, and one more, so that a wait given
// none still looks once.
int MsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return int(std::max<int64_t>(left.count(), 0)) + 1;
}

// Writes the picture of one part of the page loaded in the slot, or of all of
// it; false after a failure.
Task<bool> SavePart(Slot& slot, const CaptureRequest& request, RunReport& report,
                    PictureRecord record, std::string selector) {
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
    const std::optional<capture::SavedPicture> saved = co_await capture::SaveDocumentPicture(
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
    co_return false;
  }
  report.Saved(record);
  co_return true;
}

// Writes the pictures of the page loaded in the slot; false after a failure.
Task<bool> SaveLoadedPage(Slot& slot, const CaptureRequest& request, RunReport& report,
                          browser::PageLoad load, PagePreparation& preparation) {
  const Shot& shot = slot.shot;
  std::optional<int> http_status;
  if (load.http_status > 0) http_status = load.http_status;
  if (load.outcome == browser::PageLoad::Outcome::TimedOut) {
    PageFailed(shot, slot, report,
               "网页在 " + SecondsText(request.wait_seconds) + " 秒内没有载入完成：" + Tried(shot),
               http_status);
    co_return false;
  }
  if (load.outcome == browser::PageLoad::Outcome::Failed) {
    PageFailed(shot, slot, report, LoadFailureText(shot.address, Tried(shot), load), http_status);
    co_return false;
  }
  if (slot.activity &&
      !co_await slot.activity->WaitUntilQuiet(kNetworkIdleMs, MsUntil(slot.deadline))) {
    PageFailed(
        shot, slot, report,
        "网页的网络请求在 " + SecondsText(request.wait_seconds) + " 秒内没有停下来：" + Tried(shot),
        http_status);
    co_return false;
  }
  if (load.http_status >= 400) {
    PrintFailure(LoadFailureText(shot.address, Tried(shot), load) + "；保存的是这个错误页");
  }
  if (const std::string error = co_await preparation.Prepare(slot.browser); !error.empty()) {
    PageFailed(shot, slot, report, shot.address + "：" + error, http_status);
    co_return false;
  }
  bool saved = true;
  std::vector<PictureRecord> records = RecordsOf(shot, slot);
  for (size_t k = 0; k < records.size(); ++k) {
    records[k].http_status = http_status;
    // After a failure the page may be gone: its other elements fail alike.
    saved = co_await SavePart(slot, request, report, records[k], shot.parts[k].first) && saved;
  }
  co_return saved;
}

// Sets the slot to the shot's width; false after a failure, told.
Task<bool> TakeWidth(Slot& slot, const CaptureRequest& request, RunReport& report) {
  const Shot& shot = slot.shot;
  // A picture that could not be written is not worth a load.
  for (const auto& part : shot.parts) {
    if (const std::string error = PrepareOutputFolder(part.second); !error.empty()) {
      PageFailed(shot, slot, report, part.second + "：" + error);
      co_return false;
    }
  }
  // The browser inside the simulated screen is its width - 8 wide, as in the window.
  if (!co_await slot.offscreen.Resize(
          shot.width - 8, request.view_height + 2 * browser::WebKitBrowser::kFrameWidth)) {
    PageFailed(shot, slot, report, "无法把浏览器设为 " + std::to_string(shot.width) + " 像素宽");
    co_return false;
  }
  co_return true;
}

}  // namespace

Task<void> RunShot(Slot& slot, Shot shot, const CaptureRequest& request, RunReport& report,
                   PagePreparation& preparation) {
  slot.shot = std::move(shot);
  for (int attempt = 1;; ++attempt) {
    slot.attempts = attempt;
    slot.started = std::chrono::steady_clock::now();
    // The page's own --wait: its load, its network going quiet, and nothing of
    // the run's other pages.
    slot.deadline =
        slot.started + std::chrono::milliseconds(std::lround(request.wait_seconds * 1000));
    if (!co_await TakeWidth(slot, request, report)) co_return;
    if (slot.activity) slot.activity->Reset();
    report.Loading();
    browser::PageLoad load;
    {
      browser::PageLoading loading(slot.browser, slot.shot.loaded, request.login);
      load = co_await loading.Wait(MsUntil(slot.deadline));
    }
    if (attempt <= request.retries && WorthRetrying(load)) {
      PrintFailure(LoadFailureText(slot.shot.address, Tried(slot.shot), load) + "；再试一次（第 " +
                   std::to_string(attempt + 1) + " 次）");
      continue;
    }
    if (!co_await SaveLoadedPage(slot, request, report, load, preparation)) {
      // The page may be left running a script forever.
      slot.offscreen.EndWebProcess();
    }
    co_return;
  }
}

}  // namespace vidrelle
