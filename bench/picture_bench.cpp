// Picture-file benchmark: captures generated local pages in the real engine once,
// then writes each page image as BMP, JPEG and PNG (several zlib levels and row
// filters) into real files, several runs each, and prints size and time with
// min/median/max and the ratio to the BMP write.
//
//   picture_bench [--runs N] [--out DIR] [--all]
//   --all: every PNG setting on every page, not only on the 20 000-pixel ones
#include <gtkmm.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "browser/webkit_browser_gtk.h"
#include "capture/capture.h"
#include "capture/picture.h"
#include "capture/picture_jpeg.h"
#include "platform/atomic_file.h"
#include "platform/scroll_bar.h"
#include "run_task.h"

namespace {

using Clock = std::chrono::steady_clock;
using vidrelle::capture::PageImage;
using vidrelle::capture::PngCompression;
using vidrelle::testing::RunUntilDone;

// Reads the steady clock, which never runs backwards when the system time is set, so an interval
// can't come out negative.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Coloured blocks with text on white, as pages mostly are: flat areas and edges.
std::string Page(int width, int height) {
  std::ostringstream html;
  // Blocks stand 250 px apart across and 120 px down, and one is placed only if it fits whole. At
  // 1024 x 20000 that gives 4 columns (x = 8 to 758) and 166 rows, 664 blocks. They gather in a
  // fragment and join the body in one step. Hue and lightness follow from the position, so each
  // run captures the same page.
  html << "<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
          "html,body{margin:0} body{width:"
       << width << "px;height:" << height
       << "px;position:relative;font:14px sans-serif}"
          "div{position:absolute;width:240px;height:100px;padding:4px;box-sizing:border-box}"
          "</style></head><body><script>"
          "const W="
       << width << ",H=" << height
       << ";const f=document.createDocumentFragment();"
          "for(let y=0;y+100<=H;y+=120)for(let x=8;x+240<=W;x+=250){const "
          "d=document.createElement('div');"
          "d.style.left=x+'px';d.style.top=y+'px';"
          "d.style.background='hsl('+((x/250*47+y/120*13)%360)+',70%,'+(60+(y/120)%30)+'%)';"
          "d.textContent='Block '+x+','+y+' 文字 the text of a page that one reads';"
          "f.appendChild(d);}"
          "document.body.appendChild(f);</script></body></html>";
  return html.str();
}

// Gradients and soft shapes, as on pages with photographs: what row filters are for.
std::string GradientPage(int width, int height) {
  std::ostringstream html;
  // Each ellipse takes 400 px and a 100 px margin, so the script adds one per 500 px of height: 40
  // on a page of 20000.
  html << "<!DOCTYPE html><html><head><style>html,body{margin:0} body{width:" << width
       << "px;height:" << height
       << "px;background:repeating-linear-gradient(160deg,#f3e1c8 0,#5a7fa8 700px,#f3e1c8 1400px)}"
          "div{height:400px;margin:0 0 100px 0;border-radius:50%;background:"
          "radial-gradient(circle at 30% 40%,#fff8,#c4513a 40%,#2b3d1f)}"
          "</style></head><body>"
       << "</body><script>for(let y=0;y+500<=" << height
       << ";y+=500)document.body.appendChild(document.createElement('div'))</script></html>";
  return html.str();
}

struct Stats {
  double min, median, max;
};

// Times each call of write on its own and sorts the times. The median is the element at half the
// count, so with 4 runs it is the third fastest, not a mean of the middle two. runs must be at
// least 1, as front() and back() need an element; main sees to that.
Stats Measure(int runs, const std::function<void()>& write) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    write();
    times.push_back(Seconds(start));
  }
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2], times.back()};
}

double FileMb(const std::string& path) {
  struct stat st {};
  // st starts zeroed, so a file that can't be read shows as 0 MB.
  stat(path.c_str(), &st);
  return double(st.st_size) / (1024 * 1024);
}

struct PngSetting {
  const char* name;
  PngCompression compression;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool all = false;
  std::string out_dir = "/tmp";
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--all") all = true;
    // The value is taken with ++i so that the loop doesn't read it as a flag; without a value
    // after it the flag is ignored. A count below 1 becomes 1, which Measure relies on.
    if (flag == "--runs" && i + 1 < argc) runs = std::max(1, std::stoi(argv[++i]));
    if (flag == "--out" && i + 1 < argc) out_dir = argv[++i];
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "No display (make bench runs it under Xvfb)\n");
    return 1;
  }
  // GTK was started through its C function, so gtkmm's own type and wrapper tables still have to
  // be set up before the first Gtk:: object is made.
  Gtk::Main::init_gtkmm_internals();

  const PngSetting defaults{"default", PngCompression{}};
  // Each entry gives the zlib level, the row filters and the zlib strategy, in that order.
  const std::vector<PngSetting> settings = {
      {"level 1, no filter", {1, PNG_FILTER_NONE, Z_DEFAULT_STRATEGY}},
      {"level 2, no filter", {2, PNG_FILTER_NONE, Z_DEFAULT_STRATEGY}},
      {"level 3, no filter", {3, PNG_FILTER_NONE, Z_DEFAULT_STRATEGY}},
      {"level 1, sub", {1, PNG_FILTER_SUB, Z_DEFAULT_STRATEGY}},
      {"level 3, sub", {3, PNG_FILTER_SUB, Z_DEFAULT_STRATEGY}},
      {"level 3, up", {3, PNG_FILTER_UP, Z_DEFAULT_STRATEGY}},
      {"level 1, no filter, RLE", {1, PNG_FILTER_NONE, Z_RLE}},
      {"level 1, sub, RLE", {1, PNG_FILTER_SUB, Z_RLE}},
      {"level 6, all filters", {6, PNG_ALL_FILTERS, Z_DEFAULT_STRATEGY}},
  };

  vidrelle::browser::WebKitBrowser browser;
  Gtk::Window window;
  window.add(browser.widget());
  window.show_all();
  // mkdtemp writes the final name over the X's, so this has to be a writable array, not a pointer
  // to a literal.
  char folder_template[] = "/tmp/vidrelle-picture-bench-XXXXXX";
  const std::string folder = mkdtemp(folder_template);

  std::printf("%d runs each; times include compression, writing and the flush to disk\n", runs);
  // html is the function that builds the page. The 100000-pixel page gets only the default PNG
  // setting unless --all is given.
  const struct {
    const char* kind;
    int width, height;
    std::string (*html)(int, int);
    bool every_setting;
  } pages[] = {{"blocks and text", 1024, 20000, Page, true},
               {"gradients", 1024, 20000, GradientPage, true},
               {"blocks and text", 1000, 100000, Page, false}};
  for (size_t p = 0; p < std::size(pages); ++p) {
    const auto& [kind, width, height, html, every_setting] = pages[p];
    // The view as wide as the page, which is then one column: the simulated
    // width is the page's + 12, the browser with its frame the page's + 4.
    browser.widget().set_size_request(width + 4, 1000);
    window.resize(1, 1);  // a shown window does not shrink by itself
    const std::string page = folder + "/page" + std::to_string(p) + ".html";
    // The temporary stream closes at the end of this statement, so the whole page is on file
    // before the browser opens it.
    std::ofstream(page) << html(width, height);
    const std::string uri = "file://" + page;
    browser.Navigate(uri);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
      // Doesn't block when no event is waiting, so the deadline is still checked.
      g_main_context_iteration(nullptr, FALSE);
      const char* current = webkit_web_view_get_uri(browser.web_view());
      // Not loading is not enough: just after Navigate the view may still be idle on the previous
      // page. The address has to match too, and it differs for each page by its number.
      if (current && uri == current && !webkit_web_view_is_loading(browser.web_view())) break;
    }
    auto document = browser.CurrentDocument();
    auto start = Clock::now();
    // Captured once, outside the timed writes, so every format and setting below compresses the
    // same pixels.
    const std::unique_ptr<PageImage> image = RunUntilDone(
        vidrelle::capture::CapturePage(*RunUntilDone(document->AsHtmlDocument()), *document->View(),
                                       vidrelle::VerticalScrollBarWidth));
    std::printf("\n%s, page %d x %d (capture %.2f s, page image %.0f MB)\n", kind, image->width(),
                image->height(), Seconds(start), double(image->size_bytes()) / (1024 * 1024));
    std::printf("  %-24s %9s %8s %8s %8s %8s\n", "type", "size MB", "min s", "median", "max",
                "/ BMP");

    const std::string bmp_path = out_dir + "/picture_bench.bmp";
    // Commit is inside the timed function, so finishing the file counts towards each time. This
    // comes before the other formats because row divides by its median.
    const Stats bmp = Measure(runs, [&] {
      vidrelle::AtomicFile file(bmp_path);
      vidrelle::capture::WriteBmp(*image, file);
      file.Commit();
    });
    // The size is read from the file the last run left. All PNG settings share one path, so row
    // has to be called before the next setting overwrites it.
    const auto row = [&](const std::string& name, const std::string& path, const Stats& s) {
      std::printf("  %-24s %9.1f %8.3f %8.3f %8.3f %8.2f\n", name.c_str(), FileMb(path), s.min,
                  s.median, s.max, s.median / bmp.median);
      std::fflush(stdout);
    };
    row("BMP", bmp_path, bmp);

    const std::string jpeg_path = out_dir + "/picture_bench.jpg";
    // JPEG holds a height in 16 bits, at most 65535, so the 100000-pixel page can't be stored
    // whole. An exception from any run drops the JPEG figures, prints its reason in their place
    // and lets the PNG rows go on.
    try {
      const Stats jpeg = Measure(runs, [&] {
        const std::vector<uint8_t> data = vidrelle::capture::CompressJpeg(*image);
        vidrelle::AtomicFile file(jpeg_path);
        file.Write(data.data(), data.size());
        file.Commit();
      });
      row("JPEG quality 90", jpeg_path, jpeg);
    } catch (const std::exception& e) {
      std::printf("  %-24s refused: %s\n", "JPEG quality 90", e.what());
    }

    std::vector<PngSetting> measured = {defaults};
    // The first two pages get 10 PNG rows, the default and the nine settings; the third gets one,
    // or 10 with --all.
    if (every_setting || all) measured.insert(measured.end(), settings.begin(), settings.end());
    for (const PngSetting& setting : measured) {
      const std::string png_path = out_dir + "/picture_bench.png";
      const Stats png = Measure(runs, [&] {
        vidrelle::AtomicFile file(png_path);
        vidrelle::capture::WritePng(*image, file, setting.compression);
        file.Commit();
      });
      row(std::string("PNG ") + setting.name, png_path, png);
    }
  }
  for (const char* name : {"picture_bench.bmp", "picture_bench.jpg", "picture_bench.png"}) {
    // The result is ignored, as a picture may be absent, such as a JPEG that was refused for every
    // page.
    std::remove((out_dir + "/" + name).c_str());
  }
  return 0;
}
