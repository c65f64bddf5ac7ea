// Staging benchmark: what preparing a page for the whole-page capture costs,
// on generated pages, on a page built the way sites are built today (served
// from a loopback server whose images answer 150 ms late) and on real pages
// of Debian's documentation packages, at the command line's width and height.
//
// Each round loads the page afresh, as the command line does, and captures it
// twice in alternating order: staged, and unstaged (the same capture with the
// staging's calls left out), then encodes the staged picture as JPEG. Figures
// are min / median / max over the rounds:
//   load      opening the page until its load has ended;
//   staging   the staging's calls within the capture (begin, after scrolls, end);
//   passes    the rest of the capture: scrolling, readings, renderings, copies;
//   encode    encoding and writing the staged picture as JPEG;
//   ratio     staged over unstaged capture of the same round.
//
//   stage_bench [--width W] [--runs N] [--pages a,b] [--out DIR]
#include <gtkmm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/capture_command_gtk.h"
#include "bench/bench_pages.h"
#include "browser/page_load_gtk.h"
#include "browser/webkit_browser_gtk.h"
#include "capture/capture.h"
#include "capture/picture.h"
#include "loopback_server.h"
#include "platform/scroll_bar.h"
#include "run_task.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace browser = vidrelle::browser;
namespace capture = vidrelle::capture;
using vidrelle::testing::RunUntilDone;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Series {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  double Median() const {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
  std::string Text(const char* format) const {
    if (values.empty()) return "n/a";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[128];
    const std::string f = std::string(format) + "/" + format + "/" + format;
    std::snprintf(text, sizeof(text), f.c_str(), *low, Median(), *high);
    return text;
  }
};

// The page's view with the staging's calls timed, or left out.
class StagingView : public browser::PageView {
 public:
  StagingView(std::shared_ptr<browser::PageView> inner, bool staging)
      : inner_(std::move(inner)), staging_(staging) {}
  vidrelle::Task<browser::Tile> Draw(int width, int height, int scale) override {
    return inner_->Draw(width, height, scale);
  }
  vidrelle::Task<void> BeginCapture(std::string selector) override {
    if (!staging_) co_return;
    const auto start = Clock::now();
    co_await inner_->BeginCapture(std::move(selector));
    staging_s_ += Seconds(start);
  }
  vidrelle::Task<void> SettleAfterScroll() override { return Timed(&PageView::SettleAfterScroll); }
  vidrelle::Task<void> EndCapture() override { return Timed(&PageView::EndCapture); }
  double staging_s() const { return staging_s_; }

 private:
  vidrelle::Task<void> Timed(vidrelle::Task<void> (PageView::*step)()) {
    if (!staging_) co_return;
    const auto start = Clock::now();
    co_await (inner_.get()->*step)();
    staging_s_ += Seconds(start);
  }

  std::shared_ptr<browser::PageView> inner_;
  bool staging_;
  double staging_s_ = 0;
};

struct Page {
  std::string name;
  std::string address;  // empty: skipped, with `missing` saying why
  std::string missing;
};

// A real page when its package is installed.
Page RealPage(const std::string& name, const std::string& path, const std::string& package) {
  if (std::filesystem::exists(path)) return {name, "file://" + path, ""};
  return {name, "", path + " is missing (apt-get install " + package + ")"};
}

struct Figures {
  Series load, staging, passes, encode, staged, unstaged, ratio;
  std::string size;
};

// One round: the page loaded afresh and captured staged or unstaged.
struct Capture {
  double load_s = 0, capture_s = 0, staging_s = 0;
  std::unique_ptr<capture::PageImage> image;
};

Capture LoadAndCapture(browser::WebKitBrowser& web, const std::string& address, bool staging) {
  Capture result;
  auto start = Clock::now();
  const browser::PageLoad load = RunUntilDone(browser::LoadPage(web, address, 60000));
  result.load_s = Seconds(start);
  if (load.outcome != browser::PageLoad::Outcome::Loaded) {
    throw std::runtime_error("cannot load " + address + ": " + load.error);
  }
  auto document = web.CurrentDocument();
  StagingView view(document->View(), staging);
  start = Clock::now();
  result.image = RunUntilDone(capture::CapturePage(*RunUntilDone(document->AsHtmlDocument()), view,
                                                   vidrelle::VerticalScrollBarWidth));
  result.capture_s = Seconds(start);
  result.staging_s = view.staging_s();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1024;
  int runs = 3;
  std::string only;
  std::string out_dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--width") width = std::stoi(argv[i + 1]);
    if (flag == "--runs") runs = std::max(1, std::stoi(argv[i + 1]));
    if (flag == "--pages") only = "," + std::string(argv[i + 1]) + ",";
    if (flag == "--out") out_dir = argv[i + 1];
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "No display (make bench runs it under Xvfb)\n");
    return 1;
  }
  Gtk::Main::init_gtkmm_internals();

  browser::WebKitBrowser web;
  Gtk::Window window;
  // As the command line sizes it: the simulated screen's width - 8.
  web.widget().set_size_request(width - 8, vidrelle::kCommandLineViewHeight);
  window.add(web.widget());
  window.show_all();

  char folder_template[] = "/tmp/vidrelle-stage-bench-XXXXXX";
  const std::string folder = mkdtemp(folder_template);
  namespace pages = vidrelle::bench;
  std::ofstream(folder + "/blocks.html") << pages::BlocksPage(1024, 20000);
  std::ofstream(folder + "/text.html") << pages::TextPage(1000, 20000);
  std::ofstream(folder + "/positioned.html") << pages::PositionedPage(1000, 20000);

  vidrelle::testing::LoopbackServer server;
  server.Put("/today.html", {"text/html; charset=utf-8", pages::TodaysPage(40), 0});
  server.Put("/image.svg", {"image/svg+xml",
                            "<svg xmlns='http://www.w3.org/2000/svg' width='320' height='200'>"
                            "<rect width='320' height='200' fill='#4a8'/></svg>",
                            150});

  const std::vector<Page> all = {
      {"blocks-1024x20000", "file://" + folder + "/blocks.html", ""},
      {"text-1000x20000", "file://" + folder + "/text.html", ""},
      {"positioned-1000x20000", "file://" + folder + "/positioned.html", ""},
      {"today", server.Url("/today.html"), ""},
      RealPage("git-tutorial", "/usr/share/doc/python-git-doc/html/tutorial.html",
               "python-git-doc"),
      RealPage("rust-book-ownership",
               "/usr/share/doc/rust-doc/html/book/ch04-01-what-is-ownership.html", "rust-doc"),
      RealPage("rust-std-option", "/usr/share/doc/rust-doc/html/std/option/index.html", "rust-doc"),
      RealPage("libtasn1-reference", "/usr/share/doc/libtasn1-doc/reference/libtasn1-libtasn1.html",
               "libtasn1-doc"),
  };

  std::printf("width %d, view %d x %d with its frame, %d rounds; min/median/max in s\n", width,
              width - 8, vidrelle::kCommandLineViewHeight, runs);
  std::printf("%-22s %-12s %-17s %-17s %-17s %-17s %-17s %-17s %s\n", "page", "picture", "load",
              "staging", "passes", "encode JPEG", "staged", "unstaged", "staged/unstaged");
  for (const Page& page : all) {
    if (!only.empty() && only.find("," + page.name + ",") == std::string::npos) continue;
    if (page.address.empty()) {
      std::printf("%-22s skipped: %s\n", page.name.c_str(), page.missing.c_str());
      continue;
    }
    Figures f;
    for (int round = 0; round < runs; ++round) {
      // Alternate which comes first, so that drift in the machine's load evens out.
      double staged_s = 0, unstaged_s = 0;
      for (bool staging : round % 2 ? std::vector{true, false} : std::vector{false, true}) {
        Capture c = LoadAndCapture(web, page.address, staging);
        (staging ? staged_s : unstaged_s) = c.capture_s;
        if (!staging) continue;
        f.load.Add(c.load_s);
        f.staging.Add(c.staging_s);
        f.passes.Add(c.capture_s - c.staging_s);
        f.size = std::to_string(c.image->width()) + "x" + std::to_string(c.image->height());
        const std::string jpg = (out_dir.empty() ? folder : out_dir) + "/" + page.name + ".jpg";
        const auto start = Clock::now();
        capture::WritePicture(std::move(c.image), jpg, capture::PictureType::Jpeg);
        f.encode.Add(Seconds(start));
      }
      f.staged.Add(staged_s);
      f.unstaged.Add(unstaged_s);
      f.ratio.Add(staged_s / unstaged_s);
    }
    std::printf("%-22s %-12s %-17s %-17s %-17s %-17s %-17s %-17s %s\n", page.name.c_str(),
                f.size.c_str(), f.load.Text("%.2f").c_str(), f.staging.Text("%.2f").c_str(),
                f.passes.Text("%.2f").c_str(), f.encode.Text("%.2f").c_str(),
                f.staged.Text("%.2f").c_str(), f.unstaged.Text("%.2f").c_str(),
                f.ratio.Text("%.2f").c_str());
    std::fflush(stdout);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
