// Capture benchmark: loads a generated local page of coloured blocks with text in
// the real engine at a simulated width, runs the same capture and writers as
// the picture button, and prints timings and the peak memory of the process.
//
//   capture_bench [--width W] [--view-height H] [--heights 20000,40000] [--out DIR]
#include <gtkmm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "browser/webkit_browser_gtk.h"
#include "capture/capture.h"
#include "capture/picture.h"
#include "loopback_server.h"
#include "platform/settings_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// A memory field of /proc/self/status ("VmHWM", "VmRSS", "RssAnon", ...), in MB.
double StatusMb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

// Resident memory by kind, in MB.
std::string RssKinds() {
  std::string out;
  for (const char* kind : {"RssAnon", "RssFile", "RssShmem"}) {
    char text[64];
    std::snprintf(text, sizeof(text), "%s %.0f MB ", kind, StatusMb(kind));
    out += text;
  }
  return out;
}

// Resets the peak so each run is measured on its own.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string Page(int width, int height) {
  std::ostringstream html;
  html << "<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
          "html,body{margin:0} body{width:"
       << width << "px;height:" << height
       << "px;position:relative;font:14px sans-serif}"
          "div{position:absolute;width:256px;height:100px;padding:4px;box-sizing:border-box}"
          "</style></head><body><script>"
          "const W="
       << width << ",H=" << height
       << ";const f=document.createDocumentFragment();"
          "for(let y=0;y<H;y+=100)for(let x=0;x<W;x+=256){const d=document.createElement('div');"
          "d.style.left=x+'px';d.style.top=y+'px';"
          "d.style.background='hsl('+((x/256*47+y/100*13)%360)+',70%,'+(50+(y/100)%30)+'%)';"
          "d.textContent='Block '+x+','+y+' 文字 text for the picture';f.appendChild(d);}"
          "document.body.appendChild(f);</script></body></html>";
  return html.str();
}

// Counts renderings on the way to the real view object.
class CountingView : public vidrelle::browser::IViewObject {
 public:
  explicit CountingView(std::shared_ptr<vidrelle::browser::IViewObject> inner) : inner_(inner) {}
  void Draw(vidrelle::browser::Tile& tile, int right, int bottom) override {
    ++tiles;
    auto start = Clock::now();
    inner_->Draw(tile, right, bottom);
    draw_s += Seconds(start);
  }
  // The page's staging, timed: what the capture adds on today's pages.
  void BeginCapture() override { Timed(&IViewObject::BeginCapture, begin_s); }
  void SettleAfterScroll() override { Timed(&IViewObject::SettleAfterScroll, settle_s); }
  void EndCapture() override { Timed(&IViewObject::EndCapture, end_s); }
  int tiles = 0;
  double draw_s = 0;
  double begin_s = 0, settle_s = 0, end_s = 0;
  bool staging = true;  // false: the page is drawn as it shows, unstaged
  double staging_s() const { return begin_s + settle_s + end_s; }

 private:
  void Timed(void (IViewObject::*step)(), double& total) {
    if (!staging) return;
    auto start = Clock::now();
    (inner_.get()->*step)();
    total += Seconds(start);
  }

  std::shared_ptr<vidrelle::browser::IViewObject> inner_;
};

// Times the readings and scrolls on the way to the real document.
struct Timings {
  double reading_s = 0, scroll_s = 0;
  int readings = 0, scrolls = 0;
};

class TimedBody : public vidrelle::browser::IHTMLElement {
 public:
  TimedBody(std::shared_ptr<vidrelle::browser::IHTMLElement> inner, Timings& t)
      : inner_(inner), t_(t) {}
  int32_t getAttribute(const std::string& name, int flags) override {
    auto start = Clock::now();
    const int32_t value = inner_->getAttribute(name, flags);
    t_.reading_s += Seconds(start);
    ++t_.readings;
    return value;
  }

 private:
  std::shared_ptr<vidrelle::browser::IHTMLElement> inner_;
  Timings& t_;
};

class TimedWindow : public vidrelle::browser::IHTMLWindow2 {
 public:
  TimedWindow(std::shared_ptr<vidrelle::browser::IHTMLWindow2> inner, Timings& t)
      : inner_(inner), t_(t) {}
  void scroll(int32_t x, int32_t y) override {
    auto start = Clock::now();
    inner_->scroll(x, y);
    t_.scroll_s += Seconds(start);
    ++t_.scrolls;
  }

 private:
  std::shared_ptr<vidrelle::browser::IHTMLWindow2> inner_;
  Timings& t_;
};

class TimedDocument : public vidrelle::browser::IHTMLDocument2 {
 public:
  TimedDocument(std::shared_ptr<vidrelle::browser::IHTMLDocument2> inner, Timings& t)
      : inner_(inner), t_(t) {}
  std::shared_ptr<vidrelle::browser::IHTMLElement> body() override {
    return std::make_shared<TimedBody>(inner_->body(), t_);
  }
  std::shared_ptr<vidrelle::browser::IHTMLWindow2> parentWindow() override {
    return std::make_shared<TimedWindow>(inner_->parentWindow(), t_);
  }

 private:
  std::shared_ptr<vidrelle::browser::IHTMLDocument2> inner_;
  Timings& t_;
};

// "min / median / max" of the times, in seconds.
std::string Spread(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  char text[96];
  std::snprintf(text, sizeof(text), "%.3f / %.3f / %.3f s", times.front(), times[times.size() / 2],
                times.back());
  return text;
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The same capture drawn as the page shows (as before staging existed) and
// staged, alternately, so both see the same machine load.
void CompareStaging(vidrelle::browser::IHTMLDocument2& html, CountingView& view) {
  std::vector<double> plain, staged;
  const double staging_before = view.staging_s();
  for (int round = 0; round < 5; ++round) {
    for (bool staging : {false, true}) {
      view.staging = staging;
      auto start = Clock::now();
      vidrelle::capture::CapturePage(html, view, vidrelle::VerticalScrollBarWidth);
      (staging ? staged : plain).push_back(Seconds(start));
    }
  }
  view.staging = true;
  std::printf(
      "  unstaged %s, staged %s: staged / unstaged %.3f (medians); staging itself %.3f s a "
      "capture\n",
      Spread(plain).c_str(), Spread(staged).c_str(), Median(staged) / Median(plain),
      (view.staging_s() - staging_before) / double(staged.size()));
}

// A page built the way sites are built today: a sticky header, a fixed side
// column and cookie bar, images that load lazily (natively, and set by a script
// a while after they come into view) and blocks that fade in.
std::string TodaysPage(int articles) {
  std::ostringstream html;
  html << "<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
          "body{margin:0;font:15px sans-serif;background:#f4f4f0}"
          "nav{position:fixed;left:0;top:0;bottom:0;width:180px;background:#223;color:#fff}"
          "header{position:sticky;top:0;height:56px;background:#b22;color:#fff;z-index:2}"
          "main{margin-left:200px;width:760px}"
          "article{height:420px;border-bottom:1px solid #ccc}"
          "img{display:block;width:320px;height:200px}"
          ".fade{opacity:0;transition:opacity .4s}.fade.in{opacity:1}"
          "#cookies{position:fixed;left:0;right:0;bottom:0;height:48px;background:#333;color:#fff}"
          "</style></head><body><nav>Contents</nav><main><header>Header</header>";
  for (int i = 0; i < articles; ++i) {
    html << "<article><h2>Article " << i << " 文字</h2>";
    if (i % 2) {
      html << "<img loading='lazy' src='/image.svg?" << i << "'>";
    } else {
      html << "<img data-src='/image.svg?" << i << "'>";
    }
    html << "<p class='fade'>Text that fades in when it comes into view.</p></article>";
  }
  html << "</main><div id='cookies'>Cookies</div><script>"
          "const io=new IntersectionObserver(es=>{for(const e of es){if(!e.isIntersecting)continue;"
          "const t=e.target;io.unobserve(t);setTimeout(()=>{if(t.dataset.src)t.src=t.dataset.src;"
          "else t.classList.add('in');},200);}});"
          "document.querySelectorAll('[data-src],.fade').forEach(e=>io.observe(e));"
          "</script></body></html>";
  return html.str();
}

// Loads `uri` and runs the main loop a little, as a user would look at it.
void Load(vidrelle::browser::WebKitBrowser& browser, const std::string& uri) {
  browser.Navigate(uri);
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    const char* current = webkit_web_view_get_uri(browser.web_view());
    if (current && uri == current && !webkit_web_view_is_loading(browser.web_view())) break;
  }
  deadline = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

int main(int argc, char** argv) {
  int simulated_width = 1024;
  int view_height = 1000;
  std::vector<int> heights = {20000, 40000};
  std::string out_dir = "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--width") simulated_width = std::stoi(argv[i + 1]);
    if (flag == "--view-height") view_height = std::stoi(argv[i + 1]);
    if (flag == "--out") out_dir = argv[i + 1];
    if (flag == "--heights") {
      heights.clear();
      std::stringstream list(argv[i + 1]);
      std::string item;
      while (std::getline(list, item, ',')) heights.push_back(std::stoi(item));
    }
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "No display (make bench runs it under Xvfb)\n");
    return 1;
  }
  Gtk::Main::init_gtkmm_internals();

  vidrelle::browser::WebKitBrowser browser;
  Gtk::Window window;
  // The browser inside the simulated screen is its width - 8 wide.
  browser.widget().set_size_request(simulated_width - 8, view_height);
  window.add(browser.widget());
  window.show_all();

  char folder_template[] = "/tmp/vidrelle-bench-XXXXXX";
  const std::string folder = mkdtemp(folder_template);
  std::printf("simulated width %d, view %d x %d (with frame)\n", simulated_width,
              simulated_width - 8, view_height);
  for (int height : heights) {
    const int page_width = 1024;
    const std::string page = folder + "/page" + std::to_string(height) + ".html";
    std::ofstream(page) << Page(page_width, height);
    Load(browser, "file://" + page);

    auto document = browser.Document();
    Timings timings;
    auto html = std::make_shared<TimedDocument>(document->AsHTMLDocument2(), timings);
    CountingView view(document->QueryViewObject());
    {
      // What one pass is made of.
      auto body = html->body();
      auto win = html->parentWindow();
      auto t = Clock::now();
      for (int i = 0; i < 50; ++i) body->getAttribute("scrollTop", 0);
      const double read_ms = Seconds(t) * 1000 / 50;
      t = Clock::now();
      for (int i = 0; i < 20; ++i) win->scroll(0, (i % 2) * 900);
      const double scroll_ms = Seconds(t) * 1000 / 20;
      vidrelle::browser::Tile tile(simulated_width - 8, view_height);
      t = Clock::now();
      for (int i = 0; i < 10; ++i) {
        win->scroll(0, i * 900);
        view.Draw(tile, tile.width(), tile.height());
      }
      const double draw_ms = Seconds(t) * 1000 / 10 - scroll_ms;
      view.tiles = 0;
      view.draw_s = 0;
      std::printf("one reading %.2f ms, one scroll %.2f ms, one rendering %.2f ms\n", read_ms,
                  scroll_ms, draw_ms);
    }
    std::printf("  before the capture: %s\n", RssKinds().c_str());
    ResetPeak();
    const double before_mb = StatusMb("VmRSS");
    auto start = Clock::now();
    auto image = vidrelle::capture::CapturePage(*html, view, vidrelle::VerticalScrollBarWidth);
    const double capture_s = Seconds(start);
    const int w = image->width(), h = image->height();
    std::printf("  in the capture: %d renderings %.3f s, %d readings %.3f s, %d scrolls %.3f s\n",
                view.tiles, view.draw_s, timings.readings, timings.reading_s, timings.scrolls,
                timings.scroll_s);
    const double image_mb = double(image->size_bytes()) / (1024 * 1024);

    // The writer frees the image, so the bitmap gets a capture of its own, as
    // each save of the button does.
    start = Clock::now();
    vidrelle::capture::WritePicture(std::move(image), out_dir + "/bench.jpg",
                                    vidrelle::capture::PictureType::Jpeg);
    const double jpeg_s = Seconds(start);
    const double peak_jpeg_mb = StatusMb("VmHWM");
    struct stat st {};
    stat((out_dir + "/bench.jpg").c_str(), &st);
    const double jpeg_mb = double(st.st_size) / (1024 * 1024);

    auto image2 = vidrelle::capture::CapturePage(*html, view, vidrelle::VerticalScrollBarWidth);
    start = Clock::now();
    vidrelle::capture::WritePicture(std::move(image2), out_dir + "/bench.bmp",
                                    vidrelle::capture::PictureType::Bitmap);
    const double bmp_s = Seconds(start);

    const double mpx = double(w) * h / 1e6;
    std::printf(
        "page %d x %d: %d tiles, capture %.3f s (%.1f Mpx/s), "
        "JPEG compress and write %.3f s (%.2f MB), BMP write %.3f s\n"
        "  capture + JPEG %.3f s; memory: %.0f MB before, peak %.0f MB; page image %.1f MB, "
        "JPEG %.1f MB; peak growth %.0f MB (budget image + JPEG + 150 = %.0f MB)\n",
        w, h, view.tiles / 2, capture_s, mpx / capture_s, jpeg_s, jpeg_mb, bmp_s,
        capture_s + jpeg_s, before_mb, peak_jpeg_mb, image_mb, jpeg_mb, peak_jpeg_mb - before_mb,
        image_mb + jpeg_mb + 150);
    CompareStaging(*html, view);
    std::fflush(stdout);
  }

  // Today's page from a loopback server that answers each image 150 ms late;
  // loaded afresh for each capture, so every capture brings its content in.
  vidrelle::testing::LoopbackServer server;
  server.Put("/today.html", {"text/html; charset=utf-8", TodaysPage(40), 0});
  server.Put("/image.svg", {"image/svg+xml",
                            "<svg xmlns='http://www.w3.org/2000/svg' width='320' height='200'>"
                            "<rect width='320' height='200' fill='#4a8'/></svg>",
                            150});
  std::vector<double> totals, waits;
  for (int round = 0; round < 3; ++round) {
    Load(browser, server.Url("/today.html"));
    auto document = browser.Document();
    CountingView view(document->QueryViewObject());
    auto start = Clock::now();
    auto image = vidrelle::capture::CapturePage(*document->AsHTMLDocument2(), view,
                                                vidrelle::VerticalScrollBarWidth);
    totals.push_back(Seconds(start));
    waits.push_back(view.staging_s());
    std::printf(
        "today's page %d x %d: %d renderings, capture %.3f s, of which staging %.3f s "
        "(begin %.3f s, settling %.3f s, end %.3f s), rendering %.3f s\n",
        image->width(), image->height(), view.tiles, totals.back(), waits.back(), view.begin_s,
        view.settle_s, view.end_s, view.draw_s);
    if (round == 0) {
      vidrelle::capture::WritePicture(std::move(image), out_dir + "/today.jpg",
                                      vidrelle::capture::PictureType::Jpeg);
    }
  }
  std::printf("today's page: capture %s, staging %s\n", Spread(totals).c_str(),
              Spread(waits).c_str());
  return 0;
}
