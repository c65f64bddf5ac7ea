// Capture benchmark: loads generated local pages in the real engine at a
// simulated width and measures, side by side in each run,
//   raw      the engine alone: scroll to each position the capture renders at
//            and render the view, nothing else;
//   capture  our capture of the page image;
//   save     the picture button's work from the handler's start to the
//            file's rename (capture and encoding, as the button does it);
//   encode   encoding and writing a captured image, per picture type;
// with the ratios to raw as min/median/max over the runs, where the capture's
// time goes, and the peak memory of a JPEG save against its budget.
//
// and a page whose content scrolls in a box against the same content as a
// document: the box's capture time over the document's.
//
//   capture_bench [--width W] [--view-height H] [--runs N] [--pages a,b] [--out DIR]
#include <gtkmm.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_pages.h"
#include "browser/webkit_browser_gtk.h"
#include "capture/capture.h"
#include "capture/picture.h"
#include "capture/save_picture.h"
#include "platform/atomic_file.h"
#include "platform/scroll_bar.h"
#include "run_task.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace browser = vidrelle::browser;
namespace capture = vidrelle::capture;
using vidrelle::Task;
using vidrelle::testing::RunUntilDone;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// A memory field of /proc/self/status ("VmHWM", "VmRSS", ...), in MB.
double StatusMb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon is part of the match, so a field whose name merely starts the same way is passed
    // over. stod skips the padding and stops at the unit: "VmRSS:   204800 kB" gives 204800 / 1024
    // = 200 MB.
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

// This process's CPU time and minor page faults so far: what our own side of a
// loop costs, which the machine's load changes far less than the time.
struct Usage {
  double cpu_s;
  long faults;
};
Usage OwnUsage() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  // User and system time are added, whole seconds and microseconds apart: 1 s 600000 us of user
  // time and 0 s 500000 us of system time give 1 + 1.1 = 2.1 s. RUSAGE_SELF covers all threads of
  // this process but not its child processes, so the engine's web process is left out.
  return {double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
              double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6,
          r.ru_minflt};
}

// Resets the peak so each save is measured on its own.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double FileMb(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? double(st.st_size) / (1024 * 1024) : 0;
}

// ---- Pages ----

using vidrelle::bench::BlocksPage;
using vidrelle::bench::PositionedPage;
using vidrelle::bench::TextPage;

struct BenchPage {
  const char* name;
  int width, height;
  std::string (*make)(int, int);
  // Divides the requested runs, rounding down but keeping at least one: with 5 runs, a divisor of
  // 2 gives 2 and a divisor of 3 gives 1.
  int runs_divisor;  // tall pages run fewer times
};

const BenchPage kPages[] = {
    {"blocks-1024x20000", 1024, 20000, BlocksPage, 1},
    {"blocks-1024x40000", 1024, 40000, BlocksPage, 2},
    {"blocks-1000x100000", 1000, 100000, BlocksPage, 3},
    {"text-1000x20000", 1000, 20000, TextPage, 1},
    {"positioned-1000x20000", 1000, 20000, PositionedPage, 1},
};

// ---- The engine alone ----

// Waits for one asynchronous engine answer.
struct Answer {
  GAsyncResult* result = nullptr;
  static void Store(GObject*, GAsyncResult* result, gpointer data) {
    // GIO keeps the result alive just for the callback, so a reference is taken here and dropped
    // in the destructor. The engine holds the Answer's address until then: an Answer must stay in
    // scope until Wait has returned.
    static_cast<Answer*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
  }
  // Runs the main loop, sleeping between events, until Store has been called. The result stays
  // owned by the Answer, so callers pass it to a finish function and do not release it.
  GAsyncResult* Wait() {
    while (!result) g_main_context_iteration(nullptr, TRUE);
    return result;
  }
  ~Answer() {
    if (result) g_object_unref(result);
  }
};

// Returns once the script has answered, so a rendering asked for next comes after the scroll call.
// The coordinates travel as named arguments of the script, and 'instant' overrides a page's own
// smooth scrolling, which would otherwise still be moving. A failed script yields a null value and
// is passed over.
void RawScroll(WebKitWebView* view, int x, int y) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "x", "i", x);
  g_variant_dict_insert(&args, "y", "i", y);
  Answer answer;
  webkit_web_view_call_async_javascript_function(
      view, "window.scrollTo({left: x, top: y, behavior: 'instant'});", -1,
      g_variant_dict_end(&args), nullptr, nullptr, nullptr, Answer::Store, &answer);
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(view, answer.Wait(), nullptr);
  if (value) g_object_unref(value);
}

volatile unsigned g_sink;  // keeps the reads below

// With `touch`, reads one byte of every 4 KB of the rendering: the least that
// any use of the pixels costs, which is mapping the engine's memory in.
unsigned RawRender(WebKitWebView* view, bool touch) {
  Answer answer;
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, Answer::Store, &answer);
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(view, answer.Wait(), nullptr);
  unsigned sum = 0;
  if (surface && touch) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const size_t size =
        size_t(cairo_image_surface_get_stride(surface)) * cairo_image_surface_get_height(surface);
    // The step is 4096 bytes over stride times height, row padding included: a stride of 4112
    // bytes and 1000 rows make 4112000 bytes and 1004 reads. A surface without image data gives a
    // null pointer and no reads.
    for (size_t i = 0; data && i < size; i += 4096) sum += data[i];
  }
  if (surface) cairo_surface_destroy(surface);
  return sum;
}

// ---- Where the capture's time goes ----

struct Breakdown {
  // Times are wall-clock seconds from before a step is awaited until it has finished, so waiting
  // for the engine is part of them. The Timed wrappers below all add to one Breakdown through a
  // reference, which must therefore outlive them.
  double reading_s = 0, scroll_s = 0, draw_s = 0;
  double begin_s = 0, settle_s = 0, end_s = 0;  // the page's staging
  int readings = 0, scrolls = 0, draws = 0;
  double staging_s() const { return begin_s + settle_s + end_s; }
  std::pair<int, int> last_scroll{0, 0};
  std::vector<std::pair<int, int>> positions;  // the scroll asked for before each rendering
};

// Passes readings on to the real element and books their time. The value is held until the figures
// are updated; a reading that throws is not counted.
class TimedBody : public browser::ScrollingElement {
 public:
  TimedBody(std::shared_ptr<browser::ScrollingElement> inner, Breakdown& b)
      : inner_(inner), b_(b) {}
  Task<int32_t> Read(browser::PageMetric metric) override {
    auto start = Clock::now();
    const int32_t value = co_await inner_->Read(metric);
    b_.reading_s += Seconds(start);
    ++b_.readings;
    co_return value;
  }

 private:
  std::shared_ptr<browser::ScrollingElement> inner_;
  Breakdown& b_;
};

class TimedWindow : public browser::PageWindow {
 public:
  TimedWindow(std::shared_ptr<browser::PageWindow> inner, Breakdown& b) : inner_(inner), b_(b) {}
  Task<void> ScrollTo(int32_t x, int32_t y) override {
    auto start = Clock::now();
    co_await inner_->ScrollTo(x, y);
    b_.scroll_s += Seconds(start);
    ++b_.scrolls;
    // Stored after the scroll has finished, for TimedView to pair with the next rendering. This is
    // the position asked for, not the one the page reached, which the browser may have clamped.
    b_.last_scroll = {x, y};
  }
  Task<void> ScrollBoxTo(int32_t top) override {
    auto start = Clock::now();
    co_await inner_->ScrollBoxTo(top);
    b_.scroll_s += Seconds(start);
    ++b_.scrolls;
    // A box scrolls vertically here, so the x of the last window scroll is carried over.
    b_.last_scroll = {b_.last_scroll.first, top};
  }

 private:
  std::shared_ptr<browser::PageWindow> inner_;
  Breakdown& b_;
};

// Hands out timed wrappers in place of the real element and window, so that a capture given this
// document is traced without knowing it. Wrappers are made anew on each call, but they share one
// Breakdown and the totals still add up. FindElement and Box are passed through untimed.
class TimedDocument : public browser::HtmlDocument {
 public:
  TimedDocument(std::shared_ptr<browser::HtmlDocument> inner, Breakdown& b)
      : inner_(inner), b_(b) {}
  std::shared_ptr<browser::ScrollingElement> Element() override {
    return std::make_shared<TimedBody>(inner_->Element(), b_);
  }
  std::shared_ptr<browser::PageWindow> Window() override {
    return std::make_shared<TimedWindow>(inner_->Window(), b_);
  }
  Task<browser::ElementBox> FindElement(std::string selector) override {
    return inner_->FindElement(std::move(selector));
  }
  Task<std::optional<browser::ScrollBox>> Box() override { return inner_->Box(); }

 private:
  std::shared_ptr<browser::HtmlDocument> inner_;
  Breakdown& b_;
};

class TimedView : public browser::PageView {
 public:
  TimedView(std::shared_ptr<browser::PageView> inner, Breakdown& b) : inner_(inner), b_(b) {}
  Task<browser::Tile> Draw(int width, int height, int scale) override {
    auto start = Clock::now();
    browser::Tile tile = co_await inner_->Draw(width, height, scale);
    b_.draw_s += Seconds(start);
    ++b_.draws;
    // Recorded once per rendering, so two renderings at one scroll position give two entries, and
    // one before any scroll gives (0, 0). The raw loop in main replays this list and thus does as
    // many renderings as the traced capture did.
    b_.positions.push_back(b_.last_scroll);
    co_return tile;
  }
  Task<void> BeginCapture(std::string selector) override {
    auto start = Clock::now();
    co_await inner_->BeginCapture(std::move(selector));
    b_.begin_s += Seconds(start);
  }
  Task<void> SettleAfterScroll() override {
    return Timed(&PageView::SettleAfterScroll, b_.settle_s);
  }
  Task<void> EndCapture() override { return Timed(&PageView::EndCapture, b_.end_s); }

 private:
  // Times a step that takes no argument; BeginCapture has one and does its own timing. The member
  // pointer is called on the inner view, where virtual dispatch picks that view's override, so it
  // does not come back to this class. The total is a field of the Breakdown, so the reference
  // stays good while the coroutine is suspended.
  Task<void> Timed(Task<void> (PageView::*step)(), double& total) {
    auto start = Clock::now();
    co_await (inner_.get()->*step)();
    total += Seconds(start);
  }

  std::shared_ptr<browser::PageView> inner_;
  Breakdown& b_;
};

// ---- Figures ----

struct Series {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  // Gives minimum, median and maximum, each printed with the same format, which must take one
  // double. An even count averages the middle two: 1, 2, 3, 10 has the median 2.5. Sorting is done
  // on a copy because main reads the latest value with back(), which relies on the order of
  // adding.
  std::string Text(const char* format) const {
    if (values.empty()) return "n/a";
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.size() % 2
                              ? sorted[sorted.size() / 2]
                              : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    char text[128];
    const std::string f = std::string(format) + " / " + format + " / " + format;
    std::snprintf(text, sizeof(text), f.c_str(), sorted.front(), median, sorted.back());
    return text;
  }
};

// Waits until the view reports this very address and is no longer loading; without the address
// check, the idle state of the page before could pass for the end of this load. The loop does not
// block, so the deadline is seen even when no event arrives. After 120 seconds it goes on
// regardless.
void Load(browser::WebKitBrowser& web, const std::string& uri) {
  web.Navigate(uri);
  auto deadline = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    const char* current = webkit_web_view_get_uri(web.web_view());
    if (current && uri == current && !webkit_web_view_is_loading(web.web_view())) break;
  }
  // One more second of the main loop lets work left over from the load run before the caller
  // starts its clock.
  deadline = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
}

// The same bands as a document and in a shell's scrolling pane, loaded and
// captured in turn, the order alternating from run to run.
void CompareBoxAndDocument(browser::WebKitBrowser& web, const std::string& folder, int height,
                           int runs, const std::function<int()>& bar) {
  const std::string pages[] = {folder + "/bands-document.html", folder + "/bands-box.html"};
  std::ofstream(pages[0]) << vidrelle::bench::BandsPage(height, false);
  std::ofstream(pages[1]) << vidrelle::bench::BandsPage(height, true);
  // Index 0 is the document and index 1 the box, here and in the arrays below.
  Series times[2], ratio, staging[2], draws[2];
  int sizes[2][3] = {};
  for (int run = 0; run < runs; ++run) {
    double seconds[2] = {};
    for (int turn = 0; turn < 2; ++turn) {
      // Run 0 takes the document and then the box, run 1 the box and then the document. Results
      // are stored by kind, not by turn, so the order does not mix them up.
      const int kind = (run + turn) % 2;
      Load(web, "file://" + pages[kind]);
      auto document = web.CurrentDocument();
      Breakdown trace;
      // The view alone is wrapped, so this trace holds staging and renderings; its readings and
      // scrolls stay at zero and are not printed.
      TimedView view(document->View(), trace);
      const auto start = Clock::now();
      auto image =
          RunUntilDone(capture::CapturePage(*RunUntilDone(document->AsHtmlDocument()), view, bar));
      seconds[kind] = Seconds(start);
      staging[kind].Add(trace.staging_s());
      draws[kind].Add(trace.draw_s);
      sizes[kind][0] = image->width();
      sizes[kind][1] = image->height();
      sizes[kind][2] = trace.draws;
    }
    times[0].Add(seconds[0]);
    times[1].Add(seconds[1]);
    // The ratio is formed within a run, where both captures met similar load. Its median can
    // therefore differ from the ratio of the two medians.
    ratio.Add(seconds[1] / seconds[0]);
  }
  std::printf("\nbands %d px: document %d x %d in %d renderings, box %d x %d in %d, %d runs\n",
              height, sizes[0][0], sizes[0][1], sizes[0][2], sizes[1][0], sizes[1][1], sizes[1][2],
              runs);
  std::printf("  capture, document      %s s   staging %s s, renderings %s s\n",
              times[0].Text("%.3f").c_str(), staging[0].Text("%.3f").c_str(),
              draws[0].Text("%.3f").c_str());
  std::printf("  capture, box           %s s   staging %s s, renderings %s s\n",
              times[1].Text("%.3f").c_str(), staging[1].Text("%.3f").c_str(),
              draws[1].Text("%.3f").c_str());
  std::printf("  box / document         %s\n", ratio.Text("%.2f").c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int simulated_width = 1036;  // a view as wide as the 1024-pixel pages
  int view_height = 1000;
  int runs = 5;
  std::string only;
  std::string out_dir = "/tmp";
  // Arguments are read in pairs, a flag and its value. A number that cannot be parsed makes stoi
  // throw.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--width") simulated_width = std::stoi(argv[i + 1]);
    if (flag == "--view-height") view_height = std::stoi(argv[i + 1]);
    if (flag == "--runs") runs = std::max(1, std::stoi(argv[i + 1]));
    // Commas around the list and around the name sought make a name match as a whole:
    // "blocks-1024x2000" does not select "blocks-1024x20000".
    if (flag == "--pages") only = "," + std::string(argv[i + 1]) + ",";
    if (flag == "--out") out_dir = argv[i + 1];
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "No display (make bench runs it under Xvfb)\n");
    return 1;
  }
  // GTK was started through its C function and no Gtk::Main object exists, so gtkmm's type and
  // wrapper tables must be set up by hand before the first gtkmm widget is made.
  Gtk::Main::init_gtkmm_internals();

  browser::WebKitBrowser web;
  Gtk::Window window;
  // The browser inside the simulated screen is its width - 8 wide.
  web.widget().set_size_request(simulated_width - 8, view_height);
  window.add(web.widget());
  window.show_all();
  const std::function<int()> bar = vidrelle::VerticalScrollBarWidth;

  char folder_template[] = "/tmp/vidrelle-bench-XXXXXX";
  const std::string folder = mkdtemp(folder_template);
  std::printf("simulated width %d, view %d x %d with its frame; figures min / median / max\n",
              simulated_width, simulated_width - 8, view_height);
  for (const BenchPage& page_kind : kPages) {
    if (!only.empty() && only.find("," + std::string(page_kind.name) + ",") == std::string::npos) {
      continue;
    }
    const std::string page = folder + "/" + page_kind.name + ".html";
    // The temporary stream is closed at the end of this statement, so the page is completely on
    // disk before Load opens it.
    std::ofstream(page) << page_kind.make(page_kind.width, page_kind.height);
    Load(web, "file://" + page);
    WebKitWebView* view = web.web_view();
    const std::string jpg = out_dir + "/bench.jpg", bmp = out_dir + "/bench.bmp";

    // One traced capture: the positions the raw loop renders at, and where the time goes.
    auto document = web.CurrentDocument();
    // This capture runs through the wrappers and stays out of the series, so the cost of tracing
    // does not enter the compared times.
    Breakdown trace;
    TimedDocument timed_doc(RunUntilDone(document->AsHtmlDocument()), trace);
    TimedView timed_view(document->View(), trace);
    auto start = Clock::now();
    auto traced = RunUntilDone(capture::CapturePage(timed_doc, timed_view, bar));
    const double traced_s = Seconds(start);
    const int w = traced->width(), h = traced->height();
    // The size has been noted, and the pixels are released so that they do not weigh on the memory
    // figures of the runs.
    traced.reset();

    Series raw_cpu, cap_cpu, raw_faults, cap_faults, after, r_after;
    Series raw, raw_read, cap, save_jpg, save_bmp, enc_jpg, enc_bmp, r_cap, r_jpg, r_bmp, growth;
    Series r_cap_read;
    // Three bytes a pixel: an image of 1024 x 40000 takes 122880000 bytes, or 117.2 MB. Starting
    // from a double keeps the product from overflowing an int.
    double image_mb = double(w) * 3 * h / (1024 * 1024), jpeg_mb = 0;
    bool jpeg_ok = true;
    const int n = std::max(1, runs / page_kind.runs_divisor);
    for (int run = 0; run < n; ++run) {
      // Alternate which comes first, so that drift in the machine's load evens out.
      double t_raw = 0, t_raw_read = 0, t_cap = 0;
      auto measure_raw = [&] {
        // Both passes visit the same positions, first rendering alone and then also reading the
        // pixels; each has its own clock and its own time.
        for (bool touch : {false, true}) {
          const Usage before = OwnUsage();
          auto t = Clock::now();
          for (const auto& [x, y] : trace.positions) {
            RawScroll(view, x, y);
            g_sink = g_sink + RawRender(view, touch);
          }
          (touch ? t_raw_read : t_raw) = Seconds(t);
          // CPU time and page faults are kept for the reading pass, the closer match to a capture,
          // which has to use the pixels as well.
          if (touch) {
            raw_cpu.Add(OwnUsage().cpu_s - before.cpu_s);
            raw_faults.Add(double(OwnUsage().faults - before.faults));
          }
        }
      };
      std::unique_ptr<capture::PageImage> image;
      auto measure_capture = [&] {
        // The document and view are fetched before the clock starts, so the figure covers
        // CapturePage alone. The image is stored outside the lambda because the encoding below
        // needs it.
        auto html = RunUntilDone(web.CurrentDocument()->AsHtmlDocument());
        auto vo = web.CurrentDocument()->View();
        const Usage before = OwnUsage();
        auto t = Clock::now();
        image = RunUntilDone(capture::CapturePage(*html, *vo, bar));
        t_cap = Seconds(t);
        cap_cpu.Add(OwnUsage().cpu_s - before.cpu_s);
        cap_faults.Add(double(OwnUsage().faults - before.faults));
      };
      if (run % 2 == 0) {
        measure_raw();
        measure_capture();
      } else {
        measure_capture();
        measure_raw();
      }
      raw.Add(t_raw);
      raw_read.Add(t_raw_read);
      cap.Add(t_cap);
      // Both times come from the same run, so a slow spell of the machine touches both sides of
      // the ratio.
      r_cap.Add(t_cap / t_raw);
      r_cap_read.Add(t_cap / t_raw_read);

      {
        auto t = Clock::now();
        // The bitmap is written first, from a borrowed image, since WritePicture below takes the
        // image over. Commit lies within the timed stretch, so finishing the file counts as part
        // of writing it.
        vidrelle::AtomicFile file(bmp);
        capture::WriteBmp(*image, file);
        file.Commit();
        enc_bmp.Add(Seconds(t));
        t = Clock::now();
        try {
          capture::WritePicture(std::move(image), jpg, capture::PictureType::Jpeg);
          enc_jpg.Add(Seconds(t));
          // The same work with the encoding after the capture, as one thread does it.
          after.Add(t_cap + enc_jpg.values.back());
          r_after.Add(after.values.back() / t_raw);
        } catch (const std::exception&) {
          // The three JPEG figures of this block are added after WritePicture has returned, so a
          // failure leaves them out together. If no run succeeds, their series stay empty and
          // print as n/a.
          jpeg_ok = false;
        }
        // Whatever became of the move, no image is left past this point; one still held would be
        // counted in the memory before the save.
        image.reset();
      }

      // The whole save, JPEG, with its memory.
      ResetPeak();
      // Read after the peak is reset and before the save begins, as the base of the growth: 300 MB
      // here and a peak of 520 MB later give 220 MB.
      const double before_mb = StatusMb("VmRSS");
      auto t = Clock::now();
      bool saved = false;
      try {
        saved =
            RunUntilDone(capture::SaveDocumentPicture(web, jpg, capture::PictureType::Jpeg, bar))
                .has_value();
      } catch (const capture::SaveError&) {
        // A page taller than JPEG allows has no JPEG figures.
      }
      const double t_jpg = Seconds(t);
      // An empty result or a SaveError adds nothing, which keeps the time of an unfinished save
      // out of the figures.
      if (saved) {
        save_jpg.Add(t_jpg);
        r_jpg.Add(t_jpg / t_raw);
        jpeg_mb = FileMb(jpg);
        // The peak has to be read before the bitmap save starts, or that save's memory would be
        // included.
        growth.Add(StatusMb("VmHWM") - before_mb);
      }
      t = Clock::now();
      // Captures the page afresh, as the JPEG save did, so its time spans capture and writing
      // together.
      RunUntilDone(capture::SaveDocumentPicture(web, bmp, capture::PictureType::Bitmap, bar));
      const double t_bmp = Seconds(t);
      save_bmp.Add(t_bmp);
      r_bmp.Add(t_bmp / t_raw);
    }

    std::printf("\n%s: image %d x %d, %zu renderings, %d runs\n", page_kind.name, w, h,
                trace.positions.size(), n);
    std::printf("  raw engine loop        %s s\n", raw.Text("%.3f").c_str());
    std::printf("  raw, pixels mapped in  %s s\n", raw_read.Text("%.3f").c_str());
    std::printf("  capture                %s s   ratio to raw %s\n", cap.Text("%.3f").c_str(),
                r_cap.Text("%.2f").c_str());
    std::printf("  capture over raw with its pixels mapped in  %s\n",
                r_cap_read.Text("%.2f").c_str());
    std::printf("  our process's CPU     raw (pixels mapped in) %s s, capture %s s\n",
                raw_cpu.Text("%.3f").c_str(), cap_cpu.Text("%.3f").c_str());
    std::printf("  our page faults       raw (pixels mapped in) %s, capture %s\n",
                raw_faults.Text("%.0f").c_str(), cap_faults.Text("%.0f").c_str());
    std::printf("  capture, then encode  %s s   ratio to raw %s\n", after.Text("%.3f").c_str(),
                r_after.Text("%.2f").c_str());
    std::printf("  save JPEG, whole       %s s   ratio to raw %s%s\n",
                save_jpg.Text("%.3f").c_str(), r_jpg.Text("%.2f").c_str(),
                jpeg_ok ? "" : "  (over libjpeg's 65500 limit)");
    std::printf("  save BMP, whole        %s s   ratio to raw %s\n", save_bmp.Text("%.3f").c_str(),
                r_bmp.Text("%.2f").c_str());
    std::printf("  encode + write JPEG    %s s\n", enc_jpg.Text("%.3f").c_str());
    std::printf("  write BMP              %s s\n", enc_bmp.Text("%.3f").c_str());
    // The rest is what remains of the traced time after the wrapped steps: the untimed FindElement
    // and Box calls, if made, and CapturePage's own work between steps.
    std::printf(
        "  traced capture %.3f s: %d renderings %.3f s, %d readings %.3f s, %d scrolls %.3f s, "
        "staging %.3f s, rest %.3f s\n",
        traced_s, trace.draws, trace.draw_s, trace.readings, trace.reading_s, trace.scrolls,
        trace.scroll_s, trace.staging_s(),
        traced_s - trace.draw_s - trace.reading_s - trace.scroll_s - trace.staging_s());
    // Without a finished JPEG save there is neither a growth nor a file size to show. The budget
    // is printed beside the growth for the reader to compare; going over it does not change the
    // exit code.
    if (!growth.values.empty()) {
      std::printf(
          "  JPEG save memory: peak growth %s MB; budget image %.1f + JPEG %.1f + 100 = %.0f MB\n",
          growth.Text("%.0f").c_str(), image_mb, jpeg_mb, image_mb + jpeg_mb + 100);
    }
    std::fflush(stdout);
  }
  // The bands are not in kPages and have to be asked for by this name, or by giving no list.
  // "--pages bands" skips the whole loop above and runs just this comparison, with the full number
  // of runs.
  if (only.empty() || only.find(",bands,") != std::string::npos) {
    CompareBoxAndDocument(web, folder, 20000, runs, bar);
  }

  return 0;
}
