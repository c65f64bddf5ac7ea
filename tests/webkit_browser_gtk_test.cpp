// The WebKit browser against the real engine, on pages written into a temporary folder.
#include "browser/webkit_browser_gtk.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "browser/address.h"
#include "browser/page_load_gtk.h"
#include "browser/process_start_guard.h"
#include "capture/page_image.h"
#include "dialog_watch_gtk.h"
#include "freed_check_gtk.h"
#include "loopback_server.h"
#include "main_loop_gtk.h"
#include "page_script_gtk.h"
#include "run_task.h"
#include "shown_page_gtk.h"
#include "temp_folder.h"
#include "web_process_watch.h"

// Last: X11's macros clash with names in the headers above.
#include <gdk/gdkx.h>

namespace vidrelle::browser {
namespace {

namespace fs = std::filesystem;

constexpr int kWidgetWidth = 816;
constexpr int kWidgetHeight = 600;
constexpr int kViewWidth = kWidgetWidth - 4;
constexpr int kViewHeight = kWidgetHeight - 4;

using vidrelle::testing::HoldingScript;
using vidrelle::testing::kDefaultWaitMs;
using vidrelle::testing::kShortReplyLimitMs;
using vidrelle::testing::LoopbackServer;
using vidrelle::testing::RunUntil;
using vidrelle::testing::RunUntilDone;
using vidrelle::testing::RunUntilIdle;
using vidrelle::testing::StartHold;
using vidrelle::testing::TempFolder;

void WriteFile(const fs::path& path, const std::string& content) {
  TempFolder::WriteFile(path.string(), content);
}

std::string BrowserErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const BrowserError& error) {
    return error.what();
  }
  return "(no error)";
}

// The program's own pages, registered before any view exists.
class AppSchemeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    temp_ = std::make_unique<TempFolder>("vidrelle-browser-");
    root_ = temp_->path();
    site_ = root_ / "site";
    fs::create_directory(site_);
    WriteFile(site_ / "index.html",
              "<!DOCTYPE html><title>Home</title><img id=logo src='logo.svg'>");
    WriteFile(site_ / "second.html", "<!DOCTYPE html><title>Second</title>");
    WriteFile(site_ / "logo.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
              "<rect width='40' height='30' fill='red'/></svg>");
    WriteFile(root_ / "secret.html", "<!DOCTYPE html><title>Secret</title>");
    WebKitBrowser::RegisterAppScheme(site_.string());
  }
  void TearDown() override { temp_.reset(); }

 private:
  std::unique_ptr<TempFolder> temp_;
  fs::path root_;
  fs::path site_;
};

const ::testing::Environment* const kAppSchemeEnvironment =
    ::testing::AddGlobalTestEnvironment(new AppSchemeEnvironment);

class WebKitBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gtk::Main::init_gtkmm_internals();
    temp_ = std::make_unique<TempFolder>("vidrelle-browser-");
    dir_ = temp_->path();
    browser_ = std::make_unique<WebKitBrowser>();
    browser_->OnHistoryChange = [this](HistoryState state) { reports_.push_back(state); };
    window_ = std::make_unique<Gtk::Window>();
    browser_->widget().set_size_request(kWidgetWidth, kWidgetHeight);
    window_->add(browser_->widget());
    window_->show_all();
    view_ = browser_->web_view();
    freed_.Watch(view_, "the web view");
    freed_.Watch(window_->gobj(), "the window");
    load_handlers_ = {
        g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this),
        g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this),
    };
    ASSERT_TRUE(RunUntil([this] {
      return gtk_widget_get_allocated_width(GTK_WIDGET(view_)) == kViewWidth &&
             gtk_widget_get_allocated_height(GTK_WIDGET(view_)) == kViewHeight;
    }));
  }

  void TearDown() override {
    for (gulong handler : load_handlers_) g_signal_handler_disconnect(view_, handler);
    window_->remove();
    browser_.reset();
    window_.reset();
    freed_.Verify();
    temp_.reset();
  }

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) ++static_cast<WebKitBrowserTest*>(data)->loads_finished_;
  }
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) {
    ++static_cast<WebKitBrowserTest*>(data)->loads_failed_;
    return FALSE;
  }

  // Runs `start` (which begins a load) and waits for that load to end.
  ::testing::AssertionResult Load(const std::function<void()>& start) {
    int finished = loads_finished_;
    start();
    if (!RunUntil([&] { return loads_finished_ > finished; })) {
      return ::testing::AssertionFailure() << "load did not finish";
    }
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult Open(const std::string& url) {
    return Load([&] { browser_->Navigate(url); });
  }

  std::string Page(const std::string& name, const std::string& html) {
    fs::path path = dir_ / name;
    WriteFile(path, html);
    return path.string();
  }

  // Evaluates `script` in the page, the test's own way, and gives the result as a string.
  std::string Evaluate(const std::string& script) {
    return vidrelle::testing::RunPageScript(view_, script, vidrelle::testing::ScriptForm::Program);
  }

  std::shared_ptr<HtmlDocument> CurrentHtml() {
    std::shared_ptr<Document> document = browser_->CurrentDocument();
    if (!document) throw BrowserError("no document");
    return RunUntilDone(document->AsHtmlDocument());
  }

  int32_t Read(PageMetric metric) { return RunUntilDone(CurrentHtml()->Element()->Read(metric)); }

  void Scroll(int32_t x, int32_t y) { RunUntilDone(CurrentHtml()->Window()->ScrollTo(x, y)); }

  // Answers the requests that hold a page (HoldingScript).
  LoopbackServer holds_{LoopbackServer::Serving::OwnThread};
  vidrelle::testing::FreedCheck freed_;
  std::unique_ptr<TempFolder> temp_;
  fs::path dir_;
  std::unique_ptr<WebKitBrowser> browser_;
  std::unique_ptr<Gtk::Window> window_;
  WebKitWebView* view_ = nullptr;
  std::vector<gulong> load_handlers_;
  int loads_finished_ = 0;
  int loads_failed_ = 0;
  std::vector<HistoryState> reports_;
};

// ---- Readings and scrolling on known geometry ----

struct PageKind {
  const char* name;
  const char* head;  // before <html>
  const char* style;
};

void PrintTo(const PageKind& kind, std::ostream* out) { *out << kind.name; }

const PageKind kPageKinds[] = {
    {"Standards", "<!DOCTYPE html>", ""},
    {"Quirks", "", ""},
    {"SmoothScrolling", "<!DOCTYPE html>", "html { scroll-behavior: smooth }"},
};

class GeometryTest : public WebKitBrowserTest, public ::testing::WithParamInterface<PageKind> {
 protected:
  void OpenGeometryPage() {
    std::string html = std::string(GetParam().head) + "<html><head><style>body { margin: 0 } " +
                       GetParam().style +
                       "</style></head><body><div style='width: 1500px; height: 3000px'></div>"
                       "</body></html>";
    ASSERT_TRUE(Open(Page("geometry.html", html)));
  }
};

TEST_P(GeometryTest, ReadsEachMetric) {
  OpenGeometryPage();
  struct Reading {
    PageMetric metric;
    int32_t value;
  };
  const Reading readings[] = {
      {PageMetric::ScrollHeight, 3000},
      {PageMetric::ScrollWidth, 1500},
      {PageMetric::ScrollTop, 0},
      {PageMetric::ScrollLeft, 0},
      {PageMetric::ViewHeight, kWidgetHeight},
      {PageMetric::ViewWidth, kWidgetWidth},
  };
  for (const Reading& reading : readings) {
    EXPECT_EQ(Read(reading.metric), reading.value) << PageMetricName(reading.metric);
  }
}

TEST_P(GeometryTest, ScrollsAtOnceWithinTheEngineLimits) {
  OpenGeometryPage();
  struct Move {
    int32_t x, y;
    int32_t left, top;  // expected
  };
  const Move moves[] = {
      {37, 1234, 37, 1234},
      {0, 100000, 0, 3000 - kViewHeight},
      {100000, 100000, 1500 - kViewWidth, 3000 - kViewHeight},
      {-50, -50, 0, 0},
      {500, 700, 500, 700},
  };
  for (const Move& move : moves) {
    Scroll(move.x, move.y);
    EXPECT_EQ(Read(PageMetric::ScrollLeft), move.left) << move.x << "," << move.y;
    EXPECT_EQ(Read(PageMetric::ScrollTop), move.top) << move.x << "," << move.y;
  }
}

// A reading answers where the page is, not where it was: once the main loop
// has run, a scroll the page made itself shows.
TEST_F(WebKitBrowserTest, ReadingsFollowThePagesOwnScroll) {
  ASSERT_TRUE(
      Open(Page("jumps.html",
                "<!DOCTYPE html><style>body { margin: 0 }</style>"
                "<div style='height: 5000px'></div><script>"
                "addEventListener('scroll', () => { if (scrollY == 100) scrollTo(0, 150) });"
                "</script>")));
  std::shared_ptr<HtmlDocument> document = CurrentHtml();
  std::shared_ptr<ScrollingElement> body = document->Element();
  RunUntilDone(document->Window()->ScrollTo(0, 100));
  EXPECT_EQ(RunUntilDone(body->Read(PageMetric::ScrollTop)), 100);
  EXPECT_TRUE(RunUntil([&] { return RunUntilDone(body->Read(PageMetric::ScrollTop)) == 150; }));
  EXPECT_EQ(RunUntilDone(body->Read(PageMetric::ScrollLeft)), 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, GeometryTest, ::testing::ValuesIn(kPageKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebKitBrowserTest, ShowsTheViewInAGreyFrame) {
  ASSERT_TRUE(Open(Page("page.html", "<!DOCTYPE html><body style='background: rgb(0, 0, 255)'>")));
  Gtk::Allocation frame = browser_->widget().get_allocation();
  EXPECT_EQ(frame.get_width(), kWidgetWidth);
  EXPECT_EQ(frame.get_height(), kWidgetHeight);
  int view_x = -1;
  int view_y = -1;
  ASSERT_TRUE(gtk_widget_translate_coordinates(GTK_WIDGET(view_), browser_->widget().gobj(), 0, 0,
                                               &view_x, &view_y));
  EXPECT_EQ(view_x, 2);
  EXPECT_EQ(view_y, 2);

  // What the widget paints on screen.
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidgetWidth, kWidgetHeight);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(browser_->widget().gobj(), cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  auto pixel = [&](int x, int y) {
    auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<uint32_t*>(row)[x] & 0xFFFFFFu;
  };
  for (auto [x, y] : {std::pair{0, 0},
                      {1, 1},
                      {kWidgetWidth - 1, kWidgetHeight - 1},
                      {400, 1},
                      {kWidgetWidth - 2, 300},
                      {1, 300},
                      {400, kWidgetHeight - 1}}) {
    EXPECT_EQ(pixel(x, y), WebKitBrowser::kFrameColor) << x << "," << y;
  }
  cairo_surface_destroy(surface);
}

TEST_F(WebKitBrowserTest, LaysOutOverTheWholeViewWidth) {
  ASSERT_TRUE(Open(Page("wide.html",
                        "<!DOCTYPE html><style>body { margin: 0 }</style>"
                        "<div style='height: 5000px'></div>")));
  EXPECT_EQ(Evaluate("document.documentElement.clientWidth"), std::to_string(kViewWidth));
  EXPECT_EQ(Evaluate("window.innerWidth"), std::to_string(kViewWidth));
}

TEST_F(WebKitBrowserTest, ReadingFailsWithTheScriptsError) {
  // A page that has replaced the document: no scrolling element can be found.
  ASSERT_TRUE(Open(Page("empty.html", "<!DOCTYPE html><p>x")));
  // Taken while the page has its root: without it, the document has no body at all.
  std::shared_ptr<ScrollingElement> body = CurrentHtml()->Element();
  ASSERT_EQ(Evaluate("document.removeChild(document.documentElement); 'done'"), "done");
  std::string text = BrowserErrorText([&] { RunUntilDone(body->Read(PageMetric::ScrollTop)); });
  EXPECT_NE(text, "(no error)");
  EXPECT_NE(text.find("no body"), std::string::npos) << text;
  EXPECT_NE(text.back(), '.');
}

// ---- Draw ----

// Each 10x10 block of the page is rgb(x/10 % 256, y/10 % 256, 128).
const char kPatternPage[] = R"(<!DOCTYPE html>
<style>body { margin: 0 } canvas { display: block }</style>
<canvas id=c width=1500 height=3000></canvas>
<script>
const g = document.getElementById('c').getContext('2d');
for (let y = 0; y < 300; ++y)
  for (let x = 0; x < 150; ++x) {
    g.fillStyle = `rgb(${x % 256}, ${y % 256}, 128)`;
    g.fillRect(x * 10, y * 10, 10, 10);
  }
</script>)";

uint32_t PatternAt(int page_x, int page_y) {
  return (uint32_t(page_x / 10 % 256) << 16) | (uint32_t(page_y / 10 % 256) << 8) | 128u;
}

TEST_F(WebKitBrowserTest, DrawsTheViewAtTheScrollPositionInsideTheFrame) {
  ASSERT_TRUE(Open(Page("pattern.html", kPatternPage)));
  std::shared_ptr<PageView> view_object = browser_->CurrentDocument()->View();
  // Offsets from the view's corner whose page points sit inside blocks for every scroll
  // position below, away from block edges.
  const std::pair<int, int> offsets[] = {{0, 0},     {5, 5},     {100, 3},  {3, 200},  {405, 305},
                                         {701, 501}, {795, 575}, {403, 13}, {253, 123}};
  const std::pair<int, int> scrolls[] = {{37, 1234}, {0, 0}, {677, 2401}, {247, 63}};
  for (auto [scroll_x, scroll_y] : scrolls) {
    // The Draw right after a scroll shows the new position.
    Scroll(scroll_x, scroll_y);
    const Tile tile = RunUntilDone(view_object->Draw(kWidgetWidth, kWidgetHeight, 1));
    ASSERT_EQ(tile.width(), kWidgetWidth);
    ASSERT_EQ(tile.height(), kWidgetHeight);
    for (auto [dx, dy] : offsets) {
      // Page point (scrollLeft, scrollTop) lands on tile pixel (2, 2).
      EXPECT_EQ(tile.pixel(2 + dx, 2 + dy), PatternAt(scroll_x + dx, scroll_y + dy))
          << "page point " << scroll_x + dx << "," << scroll_y + dy;
    }
    const std::pair<int, int> frame_pixels[] = {{0, 0},
                                                {1, 1},
                                                {kWidgetWidth - 1, kWidgetHeight - 1},
                                                {kWidgetWidth - 2, 300},
                                                {400, 0},
                                                {0, 300},
                                                {400, kWidgetHeight - 2}};
    for (auto [x, y] : frame_pixels) {
      EXPECT_EQ(tile.pixel(x, y), WebKitBrowser::kFrameColor) << x << "," << y;
    }
  }
}

// A display at twice the density (a user's GDK_SCALE=2) has the engine render
// twice the pixels. A tile at 1 still gets the view at its place, as the window
// saves it; a tile at 2 gets each rendered pixel, as a dense picture needs.
TEST_F(WebKitBrowserTest, DrawsAtTheTilesScaleOnADenseDisplay) {
  GdkDisplay* display = gdk_display_get_default();
  ASSERT_TRUE(GDK_IS_X11_DISPLAY(display));
  struct DisplayScale {
    GdkDisplay* display;
    ~DisplayScale() { gdk_x11_display_set_window_scale(display, 1); }
  } restore{display};
  gdk_x11_display_set_window_scale(display, 2);
  ASSERT_TRUE(RunUntil([this] { return gtk_widget_get_scale_factor(GTK_WIDGET(view_)) == 2; }));
  ASSERT_TRUE(Open(Page("pattern.html", kPatternPage)));
  std::shared_ptr<PageView> view_object = browser_->CurrentDocument()->View();
  Scroll(37, 1234);
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const int width = kViewWidth * scale + 4;
    const int height = kViewHeight * scale + 4;
    const Tile tile = RunUntilDone(view_object->Draw(kViewWidth + 4, kViewHeight + 4, scale));
    ASSERT_EQ(tile.width(), width);
    ASSERT_EQ(tile.height(), height);
    for (auto [dx, dy] : {std::pair{0, 0}, {5, 5}, {405, 305}, {795, 575}, {253, 123}}) {
      for (int sub = 0; sub < scale; ++sub) {
        EXPECT_EQ(tile.pixel(2 + dx * scale + sub, 2 + dy * scale + sub),
                  PatternAt(37 + dx, 1234 + dy))
            << "page point " << 37 + dx << "," << 1234 + dy;
      }
    }
    for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {width - 1, height - 1}, {width - 2, 300}}) {
      EXPECT_EQ(tile.pixel(x, y), WebKitBrowser::kFrameColor) << x << "," << y;
    }
  }
}

// The engine's pixels go into the picture as they are: what the copy puts
// there is what the tile shows, pixel for pixel.
TEST_F(WebKitBrowserTest, TileCopiesIntoThePictureAsItShows) {
  ASSERT_TRUE(Open(Page("pattern.html", kPatternPage)));
  Scroll(100, 100);
  const Tile tile =
      RunUntilDone(browser_->CurrentDocument()->View()->Draw(kWidgetWidth, kWidgetHeight, 1));
  capture::PageImage image(kWidgetWidth + 1, kWidgetHeight + 1);
  capture::CopyTile(tile, image, 1, 0);
  int64_t differ = 0;
  for (int y = 0; y < kWidgetHeight - 2; ++y) {
    for (int x = 0; x < kWidgetWidth - 2; ++x)
      differ += image.Pixel(1 + x, y) != tile.pixel(2 + x, 2 + y);
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(image.Pixel(1 + 45, 45), PatternAt(145, 145));
  EXPECT_EQ(image.Pixel(kWidgetWidth - 2, 10), WebKitBrowser::kFrameColor);
  EXPECT_EQ(image.Pixel(0, 10), 0xFFFFFFu);
}

TEST_F(WebKitBrowserTest, DrawGivesAWhiteTileWhenItCannotRender) {
  ASSERT_TRUE(Open(Page("pattern.html", kPatternPage)));
  std::shared_ptr<PageView> view_object = browser_->CurrentDocument()->View();
  webkit_web_view_terminate_web_process(view_);
  const Tile tile = RunUntilDone(view_object->Draw(kWidgetWidth, kWidgetHeight, 1));
  ASSERT_EQ(tile.width(), kWidgetWidth);
  for (auto [x, y] : {std::pair{0, 0}, {2, 2}, {400, 300}}) {
    EXPECT_EQ(tile.pixel(x, y), 0xFFFFFFu) << x << "," << y;
  }
}

// ---- Back and forward ----

class HistoryTest : public WebKitBrowserTest {
 protected:
  using Reports = std::vector<HistoryState>;

  void SetUp() override {
    WebKitBrowserTest::SetUp();
    // Readings are left pending as pages go: WebKitGTK 2.50 never answers one
    // left in a page that enters its page cache, and its pending reply keeps
    // the view alive, which the freed check at the end would count.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view_), FALSE);
  }

  // Starts a navigation and keeps reading while it runs, so that history changes happen
  // inside the readings' waits; returns the reports that followed.
  Reports NavigateWhileReading(const std::function<void()>& start, size_t expected) {
    reports_.clear();
    int finished = loads_finished_;
    start();
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDefaultWaitMs);
    while (loads_finished_ == finished && std::chrono::steady_clock::now() < give_up) {
      try {
        Read(PageMetric::ScrollHeight);
      } catch (const BrowserError& error) {
        // Between pages a reading may fail, but at once: never by running out of time.
        EXPECT_EQ(std::string(error.what()).find("秒内没有响应"), std::string::npos)
            << error.what();
      }
    }
    EXPECT_GT(loads_finished_, finished) << "load did not finish";
    EXPECT_TRUE(RunUntil([&] { return reports_.size() >= expected; }));
    EXPECT_TRUE(RunUntilIdle());  // any report still queued has gone out
    return reports_;
  }
};

TEST_F(HistoryTest, ReportsBackAndForwardOnceWhileReading) {
  std::string b = Page("b.html", "<!DOCTYPE html><title>B</title>");
  std::string a = Page("a.html", "<!DOCTYPE html><title>A</title><a id=l href='b.html'>b</a>");
  ASSERT_TRUE(Open(a));
  EXPECT_TRUE(RunUntilIdle());
  EXPECT_TRUE(reports_.empty());  // nothing to go back or forward to yet

  // Each change comes as one report of both, kept as the browser's history state.
  EXPECT_EQ(NavigateWhileReading([&] { Evaluate("document.getElementById('l').click()"); }, 1),
            (Reports{{true, false}}));
  EXPECT_EQ(browser_->CurrentAddress(), FileUri(b));
  EXPECT_EQ(browser_->history(), (HistoryState{true, false}));

  EXPECT_EQ(NavigateWhileReading([&] { browser_->GoBack(); }, 1), (Reports{{false, true}}));
  EXPECT_EQ(browser_->CurrentAddress(), FileUri(a));
  EXPECT_EQ(browser_->history(), (HistoryState{false, true}));

  EXPECT_EQ(NavigateWhileReading([&] { browser_->GoForward(); }, 1), (Reports{{true, false}}));
  EXPECT_EQ(browser_->CurrentAddress(), FileUri(b));

  // A reload changes nothing that is reported.
  EXPECT_EQ(NavigateWhileReading([&] { browser_->Refresh(); }, 0), Reports{});
  EXPECT_EQ(browser_->history(), (HistoryState{true, false}));
}

// Back shows the page the user left as it was: from the engine's page cache,
// with its scripts' state, and without asking the server again.
TEST_F(WebKitBrowserTest, BackShowsTheLeftPageFromThePageCache) {
  LoopbackServer server(LoopbackServer::Serving::OwnThread);
  std::atomic<int> first_asked{0};
  for (const char* path : {"/first", "/second"}) {
    server.Handle(path, [&first_asked, path](const LoopbackServer::Request&) {
      if (std::string(path) == "/first") ++first_asked;
      return LoopbackServer::Reply{
          200,
          {{"Content-Type", "text/html"}, {"Cache-Control", "max-age=3600"}},
          std::string("<!DOCTYPE html><title>") + path + "</title><script>var typed = 0;</script>"};
    });
  }
  ASSERT_TRUE(Open(server.Url("/first")));
  Evaluate("typed = 7");
  ASSERT_TRUE(Open(server.Url("/second")));
  ASSERT_TRUE(Load([&] { browser_->GoBack(); }));
  EXPECT_EQ(browser_->CurrentAddress(), server.Url("/first"));
  EXPECT_EQ(Evaluate("String(typed)"), "7");
  EXPECT_EQ(first_asked, 1);
  // Our own calls go to the page shown again.
  EXPECT_GT(Read(PageMetric::ViewWidth), 0);
  EXPECT_EQ(Read(PageMetric::ScrollTop), 0);
}

// ---- What the view must not do ----

// A loopback server answering each path from a fixed table: it sends the
// headers that file: URIs cannot.
struct Resource {
  const char* path;
  const char* type;
  const char* disposition;  // Content-Disposition, or null
  const char* body;
};

std::unique_ptr<LoopbackServer> ServerOf(const std::vector<Resource>& resources) {
  auto server = std::make_unique<LoopbackServer>(LoopbackServer::Serving::OwnThread);
  for (const Resource& resource : resources) {
    LoopbackServer::Reply reply{200, {{"Content-Type", resource.type}}, resource.body};
    if (resource.disposition)
      reply.headers.emplace_back("Content-Disposition", resource.disposition);
    server->Handle(resource.path, [reply](const LoopbackServer::Request&) { return reply; });
  }
  return server;
}

// Follows the downloads the engine starts and, as an application that accepted them
// would, gives each a file in `folder`.
struct DownloadLog {
  std::string folder;
  int started = 0;
  int completed = 0;
  int ended = 0;  // completed or failed

  static void OnStarted(WebKitWebContext*, WebKitDownload* download, DownloadLog* log) {
    ++log->started;
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload* d, char* name, DownloadLog* l) {
                       std::string path = l->folder + "/download-" + name;
                       char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
                       webkit_download_set_destination(d, uri);
                       g_free(uri);
                       return gboolean(TRUE);
                     }),
                     log);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer) {
                       g_object_set_data(G_OBJECT(d), "failed", GINT_TO_POINTER(1));
                     }),
                     nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, DownloadLog* l) {
                       if (!g_object_get_data(G_OBJECT(d), "failed")) ++l->completed;
                       ++l->ended;
                     }),
                     log);
  }
};

TEST_F(WebKitBrowserTest, NeverStartsADownload) {
  const auto server = ServerOf({
      {"/page.html", "text/html", nullptr,
       "<!DOCTYPE html><title>Page</title><a id=d href='data.bin' download>get</a>"
       "<a id=t href='report.txt' download='report.txt'>text</a>"},
      {"/data.bin", "application/octet-stream", nullptr, "\x01\x02 binary"},
      {"/report.txt", "text/plain", nullptr, "report"},
      {"/attachment.html", "text/html", "attachment; filename=\"saved.html\"",
       "<!DOCTYPE html><title>Attachment</title>"},
  });
  DownloadLog log{dir_.string()};
  gulong handler = g_signal_connect(webkit_web_view_get_context(browser_->web_view()),
                                    "download-started", G_CALLBACK(DownloadLog::OnStarted), &log);
  ASSERT_TRUE(Open(server->Url("/page.html")));
  ASSERT_EQ(Evaluate("document.title"), "Page");

  // Content the view cannot show, or that asks to be saved, is refused before it loads.
  for (const char* path : {"/data.bin", "/attachment.html"}) {
    int failed = loads_failed_;
    browser_->Navigate(server->Url(path));
    EXPECT_TRUE(RunUntil([&] { return loads_failed_ > failed; })) << path;
    EXPECT_EQ(log.started, 0) << path;
    EXPECT_EQ(Evaluate("document.title"), "Page") << path;
  }

  // Links with a download attribute start one inside the engine; it is cancelled before
  // it has a file.
  for (const char* id : {"d", "t"}) {
    Evaluate(std::string("document.getElementById('") + id + "').click()");
  }
  ASSERT_TRUE(RunUntil([&] { return log.ended == 2; }));
  g_signal_handler_disconnect(webkit_web_view_get_context(browser_->web_view()), handler);
  EXPECT_EQ(log.started, 2);  // none for the content refused above
  EXPECT_EQ(log.completed, 0);
  for (const auto& entry : fs::directory_iterator(dir_)) {
    ADD_FAILURE() << "written: " << entry.path();
  }
  EXPECT_EQ(Evaluate("document.title"), "Page");
  EXPECT_EQ(Read(PageMetric::ScrollTop), 0);
}

int CountVisibleWindows() {
  int count = 0;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) ++count;
  }
  g_list_free(windows);
  return count;
}

TEST_F(WebKitBrowserTest, OpensNewWindowsInTheSameView) {
  std::string target = Page("target.html", "<!DOCTYPE html><title>Target</title>");
  ASSERT_TRUE(Open(Page("links.html",
                        "<!DOCTYPE html><a id=l target=_blank href='target.html'>t</a>"
                        "<button id=b onclick=\"window.open('target.html')\">w</button>")));
  for (const char* script :
       {"document.getElementById('l').click()", "document.getElementById('b').click()"}) {
    ASSERT_TRUE(Load([&] { Evaluate(script); })) << script;
    EXPECT_EQ(browser_->CurrentAddress(), FileUri(target)) << script;
    ASSERT_TRUE(Load([&] { browser_->GoBack(); }));
  }
  EXPECT_EQ(CountVisibleWindows(), 1);
}

// ---- Documents ----

TEST_F(WebKitBrowserTest, HasNoDocumentBeforeTheFirstPage) {
  EXPECT_EQ(browser_->CurrentDocument(), nullptr);
  EXPECT_EQ(browser_->CurrentAddress(), "");
}

// A bitmap file of one colour, for an image opened directly.
std::string BmpFile(int width, int height, uint8_t blue, uint8_t green, uint8_t red) {
  const int row = (width * 3 + 3) / 4 * 4;
  std::string bytes(54 + size_t(row) * height, '\0');
  auto put = [&](size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put(2, uint32_t(bytes.size()));
  put(10, 54);
  put(14, 40);
  put(18, uint32_t(width));
  put(22, uint32_t(height));
  put(26, 1 | 24 << 16);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      char* p = &bytes[54 + size_t(y) * row + size_t(x) * 3];
      p[0] = char(blue), p[1] = char(green), p[2] = char(red);
    }
  }
  return bytes;
}

// Every document the view renders is read and scrolled like an HTML page; only
// a document with nothing to render lacks the interface.
TEST_F(WebKitBrowserTest, EveryRenderedDocumentHasTheHtmlInterface) {
  std::string text;
  for (int line = 0; line < 400; ++line) text += "line " + std::to_string(line) + "\n";
  const struct {
    const char* name;
    std::string content;
    int width, height;  // 0: not known in advance, larger than the view
  } cases[] = {
      {"page.xhtml",
       "<?xml version='1.0'?><html xmlns='http://www.w3.org/1999/xhtml'><head><style>"
       "body { margin: 0 }</style></head><body><div style='width: 1500px; height: 3000px'/>"
       "</body></html>",
       1500, 3000},
      {"picture.svg",
       "<svg xmlns='http://www.w3.org/2000/svg' width='1500' height='3000'>"
       "<rect width='1500' height='3000' fill='blue'/></svg>",
       1500, 3000},
      {"notes.txt", text, kViewWidth, 0},
      // Shown shrunk to the view, as the engine shows a large image.
      {"photo.bmp", BmpFile(1200, 2000, 0, 0, 255), kViewWidth, kViewHeight},
      {"page.html",
       "<!DOCTYPE html><style>body { margin: 0 }</style>"
       "<div style='width: 1500px; height: 3000px'></div>",
       1500, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Open(Page(c.name, c.content)));
    std::shared_ptr<Document> document = browser_->CurrentDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(BrowserErrorText([&] { RunUntilDone(document->AsHtmlDocument()); }), "(no error)");
    EXPECT_NE(document->View(), nullptr);
    const int height = Read(PageMetric::ScrollHeight);
    const int width = Read(PageMetric::ScrollWidth);
    EXPECT_EQ(width, c.width);
    if (c.height != 0) {
      EXPECT_EQ(height, c.height);
    } else {
      EXPECT_GT(height, kViewHeight);
    }
    Scroll(100000, 100000);
    EXPECT_EQ(Read(PageMetric::ScrollLeft), width - kViewWidth);
    EXPECT_EQ(Read(PageMetric::ScrollTop), height - kViewHeight);
  }

  ASSERT_TRUE(Open(Page("empty.html", "<script>document.documentElement.remove()</script>")));
  EXPECT_EQ(BrowserErrorText([&] { RunUntilDone(browser_->CurrentDocument()->AsHtmlDocument()); }),
            "Interface not supported");
}

TEST_F(WebKitBrowserTest, ObjectsFailOnceTheBrowserIsGone) {
  ASSERT_TRUE(Open(Page("page.html", "<!DOCTYPE html><p>x")));
  std::shared_ptr<HtmlDocument> document = CurrentHtml();
  std::shared_ptr<ScrollingElement> body = document->Element();
  std::shared_ptr<PageView> view_object = browser_->CurrentDocument()->View();
  for (gulong handler : load_handlers_) g_signal_handler_disconnect(view_, handler);
  load_handlers_.clear();
  window_->remove();
  browser_.reset();
  EXPECT_EQ(BrowserErrorText([&] { RunUntilDone(body->Read(PageMetric::ScrollTop)); }),
            "The browser is closed");
  EXPECT_EQ(BrowserErrorText([&] { RunUntilDone(document->Window()->ScrollTo(1, 1)); }),
            "The browser is closed");
  const Tile tile = RunUntilDone(view_object->Draw(20, 20, 1));
  EXPECT_EQ(tile.pixel(0, 0), 0xFFFFFFu);
}

// ---- A web process that ends ----

TEST_F(WebKitBrowserTest, SurvivesTheEndOfTheWebProcess) {
  ASSERT_TRUE(Open(Page("page.html",
                        "<!DOCTYPE html><style>body { margin: 0 }</style>"
                        "<div style='height: 2000px'></div>")));
  std::shared_ptr<ScrollingElement> body = CurrentHtml()->Element();
  webkit_web_view_terminate_web_process(view_);
  EXPECT_EQ(BrowserErrorText([&] { RunUntilDone(body->Read(PageMetric::ScrollHeight)); }),
            "网页的进程已结束");
  EXPECT_EQ(browser_->CurrentDocument(), nullptr);

  ASSERT_TRUE(Open(Page("again.html",
                        "<!DOCTYPE html><style>body { margin: 0 }</style>"
                        "<div style='height: 2500px'></div>")));
  EXPECT_EQ(Read(PageMetric::ScrollHeight), 2500);
  // An object made for the page whose process ended never reads the new one.
  EXPECT_EQ(BrowserErrorText([&] { RunUntilDone(body->Read(PageMetric::ScrollHeight)); }),
            "网页的进程已结束");
  EXPECT_EQ(RunUntilDone(CurrentHtml()->Element()->Read(PageMetric::ScrollHeight)), 2500);
}

// This program's browsers share a web process (WebKitBrowser::ShareWebProcesses):
// the end of that process ends the pages of both, and a browser made after it
// still shows its page, in a new one.
TEST_F(WebKitBrowserTest, BrowsersSharingAProcessOutliveItsEnd) {
  using vidrelle::testing::ShowPage;
  ASSERT_TRUE(Open(Page("page.html", "<!DOCTYPE html><div style='height: 2000px'></div>")));
  Gtk::Window other_window, after_window;
  WebKitBrowser other, after;
  ASSERT_TRUE(
      ShowPage(other, other_window, kWidgetWidth, kWidgetHeight,
               "file://" + Page("other.html", "<!DOCTYPE html><div style='height: 3000px'>")));
  std::shared_ptr<ScrollingElement> body =
      RunUntilDone(other.CurrentDocument()->AsHtmlDocument())->Element();
  ASSERT_GE(RunUntilDone(body->Read(PageMetric::ScrollHeight)), 3000);

  webkit_web_view_terminate_web_process(view_);
  EXPECT_EQ(BrowserErrorText([&] { RunUntilDone(body->Read(PageMetric::ScrollHeight)); }),
            "网页的进程已结束");

  ASSERT_TRUE(
      ShowPage(after, after_window, kWidgetWidth, kWidgetHeight,
               "file://" + Page("after.html", "<!DOCTYPE html><div style='height: 4000px'>")));
  EXPECT_GE(RunUntilDone(RunUntilDone(after.CurrentDocument()->AsHtmlDocument())
                             ->Element()
                             ->Read(PageMetric::ScrollHeight)),
            4000);
}

// A web process that ends while it starts, before it has told the engine its
// number (the memory killer, a crash at start), ends its page like any other
// end of a process, and the browser shows its next page in a new one.
TEST_F(WebKitBrowserTest, AProcessEndedAtItsStartEndsItsPageLikeAnyEnd) {
  const std::string page =
      "file://" + Page("page.html", "<!DOCTYPE html><div style='height: 2000px'></div>");
  ASSERT_TRUE(Open(page));
  const int answered = ProcessStartsAnswered();
  // A kill that comes once the process has told its number is an ordinary
  // end: again until one comes before.
  for (int attempt = 0; attempt < 5 && ProcessStartsAnswered() == answered; ++attempt) {
    webkit_web_view_terminate_web_process(view_);
    std::atomic<int> started{0};
    vidrelle::testing::WebProcessWatch watch(1, [&](pid_t pid) {
      if (started++ == 0) kill(pid, SIGKILL);
    });
    EXPECT_EQ(RunUntilDone(LoadPage(*browser_, page, kDefaultWaitMs)).error, "网页的进程已结束");
  }
  ASSERT_GT(ProcessStartsAnswered(), answered);
  ASSERT_TRUE(Open(page));
  EXPECT_GE(RunUntilDone(CurrentHtml()->Element()->Read(PageMetric::ScrollHeight)), 2000);
}

// A page held by a script: the first reading waits out its time limit, later
// ones fail at once, the owner is told, and once the page answers again (or is
// ended) readings go to it again.
TEST_F(WebKitBrowserTest, APageThatStopsAnsweringFailsFastUntilItAnswers) {
  std::vector<bool> answering;
  browser_->OnPageAnswering = [&](bool value) { answering.push_back(value); };
  browser_->SetReplyTimeLimit(kShortReplyLimitMs);
  const int busy_ms = kShortReplyLimitMs + 1500;
  ASSERT_TRUE(Open(Page("busy.html", "<!DOCTYPE html>" + HoldingScript(holds_, busy_ms))));
  std::shared_ptr<ScrollingElement> body = CurrentHtml()->Element();
  ASSERT_TRUE(StartHold(view_));
  const std::string no_answer =
      "网页在 " + std::to_string(kShortReplyLimitMs / 1000) + " 秒内没有响应";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(BrowserErrorText([&] { RunUntilDone(body->Read(PageMetric::ScrollTop)); }), no_answer);
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(kShortReplyLimitMs - 100));
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(BrowserErrorText([&] { RunUntilDone(body->Read(PageMetric::ScrollHeight)); }),
            no_answer);
  EXPECT_EQ(BrowserErrorText([&] { RunUntilDone(body->Read(PageMetric::ScrollTop)); }), no_answer);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(kShortReplyLimitMs / 2));
  // Ending is for a page that does not answer only: the page is still there after it.
  ASSERT_TRUE(RunUntil([&] { return !answering.empty() && answering.back(); }));
  EXPECT_EQ(answering, (std::vector<bool>{false, true}));
  browser_->EndPage();
  EXPECT_EQ(RunUntilDone(body->Read(PageMetric::ScrollTop)), 0);
  EXPECT_NE(browser_->CurrentDocument(), nullptr);
}

TEST_F(WebKitBrowserTest, APageThatDoesNotAnswerCanBeEnded) {
  std::vector<bool> answering;
  browser_->OnPageAnswering = [&](bool value) { answering.push_back(value); };
  browser_->SetReplyTimeLimit(kShortReplyLimitMs);
  ASSERT_TRUE(Open(Page("stuck.html", "<!DOCTYPE html>" + HoldingScript(holds_))));
  std::shared_ptr<ScrollingElement> body = CurrentHtml()->Element();
  ASSERT_TRUE(StartHold(view_));
  // The process ends while a reading waits: the reading fails then, not at its time limit.
  g_timeout_add(
      200,
      [](gpointer view) {
        webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view));
        return G_SOURCE_REMOVE;
      },
      view_);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(BrowserErrorText([&] { RunUntilDone(body->Read(PageMetric::ScrollTop)); }),
            "网页的进程已结束");
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(kShortReplyLimitMs));

  // Asked for another page while stuck: the engine finds the process not
  // answering, and ending it opens the page asked for.
  ASSERT_TRUE(Open(Page("stuck.html", "<!DOCTYPE html>" + HoldingScript(holds_))));
  ASSERT_TRUE(StartHold(view_));
  const std::string next = Page("next.html", "<!DOCTYPE html><title>Next</title>");
  browser_->Navigate(next);
  ASSERT_TRUE(RunUntil([&] { return !answering.empty(); }, 2 * WebKitBrowser::kReplyTimeLimitMs));
  EXPECT_FALSE(answering.back());
  EXPECT_EQ(BrowserErrorText(
                [&] { RunUntilDone(CurrentHtml()->Element()->Read(PageMetric::ScrollTop)); }),
            "网页没有响应");
  ASSERT_TRUE(Load([&] { browser_->EndPage(); }));
  EXPECT_EQ(browser_->CurrentAddress(), "file://" + next);
  EXPECT_EQ(answering.back(), true);
  EXPECT_EQ(RunUntilDone(CurrentHtml()->Element()->Read(PageMetric::ScrollTop)), 0);

  // Ended with nothing asked for: a notice stands in under the page's address,
  // and Refresh loads the page again.
  const std::string titled =
      Page("titled.html", "<!DOCTYPE html><title>stuck</title>" + HoldingScript(holds_));
  ASSERT_TRUE(Open(titled));
  ASSERT_TRUE(StartHold(view_));
  EXPECT_NE(BrowserErrorText([&] { CurrentHtml(); }), "");
  ASSERT_TRUE(RunUntil([&] { return !answering.back(); }, 1000));
  ASSERT_TRUE(Load([&] { browser_->EndPage(); }));
  EXPECT_EQ(browser_->CurrentAddress(), "file://" + titled);
  EXPECT_EQ(Evaluate("document.title"), "网页已结束");
  browser_->Refresh();
  EXPECT_TRUE(RunUntil([&] {
    const char* title = webkit_web_view_get_title(view_);
    return title && std::string(title) == "stuck";
  }));
}

// ---- Input during waits ----

void PutEvent(GdkEventType type, GdkWindow* window, guint keyval = GDK_KEY_a) {
  GdkEvent* event = gdk_event_new(type);
  event->any.window = GDK_WINDOW(g_object_ref(window));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  if (type == GDK_KEY_PRESS) {
    event->key.keyval = keyval;
    event->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  } else if (type == GDK_BUTTON_PRESS) {
    event->button.button = 1;
    event->button.x = 10;
    event->button.y = 10;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  }
  gdk_event_put(event);
  gdk_event_free(event);
}

// A call into the engine starts its request and returns: it never runs the
// main loop, so nothing of the program (a queued key, an idle callback) runs
// inside it, and nothing queued meanwhile is dropped either.
TEST_F(WebKitBrowserTest, CallsReturnWithoutRunningTheMainLoop) {
  ASSERT_TRUE(Open(Page("page.html",
                        "<!DOCTYPE html><style>body { margin: 0 }</style>"
                        "<div style='height: 1800px'></div>")));
  const std::shared_ptr<HtmlDocument> html = CurrentHtml();
  std::vector<std::string> arrived;
  window_->signal_key_press_event().connect(
      [&](GdkEventKey*) {
        arrived.push_back("key");
        return true;
      },
      false);
  bool idle_ran = false;
  g_idle_add(
      [](gpointer ran) {
        *static_cast<bool*>(ran) = true;
        return G_SOURCE_REMOVE;
      },
      &idle_ran);
  PutEvent(GDK_KEY_PRESS, window_->get_window()->gobj());

  // A task runs on its object: both are kept for as long as the tasks run.
  const std::shared_ptr<ScrollingElement> element = html->Element();
  const std::shared_ptr<PageView> view = browser_->CurrentDocument()->View();
  Task<int32_t> height = element->Read(PageMetric::ScrollHeight);
  Task<Tile> tile = view->Draw(kWidgetWidth, kWidgetHeight, 1);
  height.Start();
  tile.Start();
  EXPECT_FALSE(height.done());
  EXPECT_FALSE(tile.done());
  EXPECT_FALSE(idle_ran);
  EXPECT_TRUE(arrived.empty());

  // Both go on side by side, and what was queued is handled as usual.
  ASSERT_TRUE(RunUntil([&] { return height.done() && tile.done(); }));
  EXPECT_EQ(height.Result(), 1800);
  EXPECT_EQ(tile.Result().pixel(0, 0), WebKitBrowser::kFrameColor);
  EXPECT_TRUE(RunUntil([&] { return idle_ran && !arrived.empty(); }, 2000));
}

// ---- Addresses and the program's own pages ----

TEST_F(WebKitBrowserTest, CompletesAPathToAFileUri) {
  std::string path = Page("a b.html", "<!DOCTYPE html><title>Spaced</title>");
  ASSERT_TRUE(Open(path));
  EXPECT_EQ(Evaluate("document.title"), "Spaced");
  EXPECT_EQ(browser_->CurrentAddress(), FileUri(path));
  EXPECT_NE(browser_->CurrentAddress().find("a%20b.html"), std::string::npos);
}

TEST_F(WebKitBrowserTest, ServesTheProgramsOwnPages) {
  ASSERT_TRUE(Open("vidrelle://home/"));
  EXPECT_EQ(Evaluate("document.title"), "Home");
  EXPECT_EQ(Evaluate("document.contentType"), "text/html");
  EXPECT_TRUE(RunUntil(
      [&] { return Evaluate("document.getElementById('logo').naturalWidth") == "40"; }, 5000));
  EXPECT_EQ(Evaluate("window.isSecureContext"), "true");
  EXPECT_EQ(BrowserErrorText([&] { Read(PageMetric::ScrollHeight); }), "(no error)");

  ASSERT_TRUE(Open("vidrelle://home/second.html"));
  EXPECT_EQ(Evaluate("document.title"), "Second");

  for (const char* uri : {"vidrelle://home/../secret.html", "vidrelle://home/%2e%2e/secret.html",
                          "vidrelle://home/..%2fsecret.html", "vidrelle://home/missing.html",
                          "vidrelle://elsewhere/index.html"}) {
    browser_->Navigate(uri);
    // Refused, the address shows the program's error page.
    EXPECT_TRUE(RunUntil([&] {
      return !webkit_web_view_is_loading(view_) && Evaluate("document.title") == "无法打开网页";
    })) << uri;
    EXPECT_NE(Evaluate("document.title"), "Secret") << uri;
  }
}

// ---- Site data ----

// A loopback server, on a thread of its own since the test waits for its child
// programs: /set sets a lasting cookie, every answer is a small page, and the
// Cookie header of each request is kept by path.
class CookieServer {
 public:
  CookieServer() {
    for (const std::string path : {"/set", "/check"}) {
      server_.Handle(path, [this, path](const LoopbackServer::Request& request) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          cookies_[path] = request.Header("Cookie");
        }
        LoopbackServer::Reply reply{
            200, {{"Content-Type", "text/html"}}, "<!DOCTYPE html><title>t</title><p>" + path};
        if (path == "/set")
          reply.headers.emplace_back("Set-Cookie", "visit=kept; Max-Age=3600; Path=/");
        return reply;
      });
    }
  }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  std::string CookieSentTo(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return cookies_[path];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> cookies_;
  LoopbackServer server_{LoopbackServer::Serving::OwnThread};
};

// Run by SiteDataTest in a program of its own: opens $VIDRELLE_TEST_URL and ends.
TEST(SiteDataChild, DISABLED_OpensTheGivenPage) {
  const char* url = std::getenv("VIDRELLE_TEST_URL");
  ASSERT_NE(url, nullptr);
  Gtk::Main::init_gtkmm_internals();
  WebKitBrowser browser;
  Gtk::Window window;
  window.add(browser.widget());
  window.show_all();
  browser.Navigate(url);
  EXPECT_TRUE(testing::RunUntil([&] {
    return browser.CurrentAddress() == url && !webkit_web_view_is_loading(browser.web_view());
  }));
  window.remove();
}

// Whether a user other than the caller (nobody) can open `path` for reading;
// only root can ask, else nullopt.
std::optional<bool> ReadableByAnotherUser(const std::string& path) {
  if (geteuid() != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(open(path.c_str(), O_RDONLY | O_CLOEXEC) >= 0 ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) == 2) {
    return std::nullopt;
  }
  return WEXITSTATUS(status) == 0;
}

// Cookies survive a restart of the program, kept in its own site data and
// cache folders, private to the user, also when they were made before readable
// by all, and nowhere else.
TEST(SiteDataTest, ACookieSurvivesARestart) {
  vidrelle::testing::TempFolder root("vidrelle-site-test-");
  for (const std::string& folder : {root.Join("data/vidrelle"), root.Join("cache/vidrelle")}) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(fs::path(folder).parent_path(), fs::perms(0755));
  }
  fs::permissions(root.path(), fs::perms(0755));
  CookieServer server;
  auto run = [&](const std::string& url) {
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"XDG_DATA_HOME", root.Join("data")},     {"XDG_CACHE_HOME", root.Join("cache")},
        {"XDG_CONFIG_HOME", root.Join("config")}, {"HOME", root.Join("home")},
        {"VIDRELLE_TEST_SITE_FOLDERS", "1"},      {"VIDRELLE_TEST_URL", url}};
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('='));
      // The child runs its one test whatever share of the tests this run has.
      if (name.rfind("GTEST_", 0) != 0 &&
          std::none_of(settings.begin(), settings.end(),
                       [&](const auto& s) { return s.first == name; })) {
        env.push_back(text);
      }
    }
    for (const auto& [name, value] : settings) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe", filter = "--gtest_filter=SiteDataChild.*",
                also = "--gtest_also_run_disabled_tests";
    char* argv[] = {program.data(), filter.data(), also.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run(server.Url("/set")), 0);
  EXPECT_EQ(server.CookieSentTo("/set"), "");
  ASSERT_EQ(run(server.Url("/check")), 0);
  EXPECT_EQ(server.CookieSentTo("/check"), "visit=kept");

  for (const std::string& folder : {root.Join("data/vidrelle"), root.Join("cache/vidrelle")}) {
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  const std::string cookies = root.Join("data/vidrelle/cookies.sqlite");
  EXPECT_EQ(access(cookies.c_str(), F_OK), 0);
  EXPECT_NE(ReadableByAnotherUser(cookies), std::optional<bool>(true));
  EXPECT_EQ(root.Entries(), (std::set<std::string>{"cache", "data"}));
  for (const char* base : {"data", "cache"}) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root.Join(base))) {
      names.insert(entry.path().filename().string());
    }
    names.erase("mesa_shader_cache");  // the graphics driver's, not the program's
    EXPECT_EQ(names, std::set<std::string>{"vidrelle"}) << base;
  }
}

// A load that fails gives its reason in Chinese where it is a common one.
TEST_F(WebKitBrowserTest, LoadFailuresAreToldInChinese) {
  const auto server = ServerOf(
      {{"/data.bin", "application/octet-stream", "attachment; filename=data.bin", "data"}});
  // A loopback port that nobody listens on: taken, then given back.
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size), 0);
  close(taken);
  const std::string closed = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const std::string served = server->Url("/").substr(std::strlen("http://"));

  const struct {
    std::string address;
    std::string reason;
  } cases[] = {
      {"file://" + dir_.string() + "/missing.html", "找不到这个文件或网页"},
      {"vidrelle://home/missing.html", "找不到这个文件或网页"},
      {"http://" + closed + "/", "服务器拒绝了连接"},
      {server->Url("/data.bin"), "这个地址给出的是要下载的文件，不是可以显示的网页"},
      {"https://" + served + "plain", "无法与网站建立安全连接（TLS 错误）"},
  };
  for (const auto& c : cases) {
    const PageLoad load = RunUntilDone(LoadPage(*browser_, c.address, kDefaultWaitMs));
    EXPECT_EQ(load.outcome, PageLoad::Outcome::Failed) << c.address;
    EXPECT_EQ(load.error, c.reason) << c.address;
  }
}

// Web pages of other origins can neither load nor read the program's own pages,
// which the program itself still opens. The probe page says "done" in its title
// once each of its attempts has ended, refused or not.
TEST_F(WebKitBrowserTest, OtherPagesCannotReachTheProgramsOwnPages) {
  const std::string probe =
      "<!DOCTYPE html><title>Probe</title><script>"
      "window.results = {};"
      "const report = (kind, result) => { results[kind] = result;"
      "  if (Object.keys(results).length === 4) document.title = 'done'; };"
      "const target = 'vidrelle://home/index.html';"
      "try { const x = new XMLHttpRequest(); x.open('GET', target, false); x.send();"
      "  report('xhr', x.status === 200 && x.responseText.length ? 'read' : 'refused');"
      "} catch (e) { report('xhr', 'refused'); }"
      "fetch(target).then(r => r.text()).then(t => report('fetch', t.length ? 'read' : 'refused'),"
      "  () => report('fetch', 'refused'));"
      "const img = new Image(); img.onload = () => report('img', 'loaded');"
      "img.onerror = () => report('img', 'refused'); img.src = 'vidrelle://home/logo.png';"
      "const frame = document.createElement('iframe'); frame.src = target;"
      "frame.onload = () => { let text = null; try { text = frame.contentDocument &&"
      "  frame.contentDocument.title; } catch (e) {} report('iframe', text === 'Home' ? 'read' :"
      "  'refused'); }; document.documentElement.appendChild(frame);"
      // A frame refused outright gets no window at all, and never loads.
      "if (!frame.contentWindow) report('iframe', 'refused');"
      "</script>";
  const auto server = ServerOf({{"/probe.html", "text/html", nullptr, probe.c_str()}});
  for (const std::string& page : {server->Url("/probe.html"), Page("probe.html", probe)}) {
    ASSERT_TRUE(Open(page));
    ASSERT_TRUE(RunUntil([&] { return Evaluate("document.title") == "done"; }))
        << page << ": " << Evaluate("JSON.stringify(results)");
    for (const char* probe_kind : {"xhr", "fetch", "img", "iframe"}) {
      EXPECT_EQ(Evaluate(std::string("results.") + probe_kind), "refused")
          << page << " " << probe_kind;
    }
    ASSERT_TRUE(Open("vidrelle://home/"));
    EXPECT_EQ(Evaluate("document.title"), "Home") << page;
  }
}

// Script dialogs never hold the page: each is answered at once, as with Cancel, and
// a page asking to be kept when left does not keep the view.
TEST_F(WebKitBrowserTest, ScriptDialogsDoNotHoldThePage) {
  ASSERT_TRUE(Open(Page("dialogs.html",
                        "<!DOCTYPE html><title>Dialogs</title><script>"
                        "window.answers = [];"
                        "onbeforeunload = e => { e.preventDefault(); e.returnValue = 'stay'; };"
                        "</script>")));
  Evaluate("alert('a'); answers.push('alert')");
  Evaluate("answers.push(confirm('c'))");
  Evaluate("answers.push(prompt('p', 'x'))");
  EXPECT_EQ(Evaluate("JSON.stringify(answers)"), R"(["alert",false,null])");
  EXPECT_EQ(Read(PageMetric::ScrollTop), 0);  // our readings go on

  Evaluate("document.body.click()");  // the page had a user gesture, so it may ask
  ASSERT_TRUE(Open(Page("next.html", "<!DOCTYPE html><title>Next</title>")));
  EXPECT_EQ(Evaluate("document.title"), "Next");
}

// A page's print requests are answered at once, nothing printed: no print
// dialog holds its script, and the page can be read and left as any other.
TEST_F(WebKitBrowserTest, PrintRequestsDoNotHoldThePage) {
  vidrelle::testing::DialogWatch watch;
  ASSERT_TRUE(Open(Page("print.html",
                        "<!DOCTYPE html><title>Print</title><script>"
                        "window.printed = 0;"
                        "print(); printed++;"
                        "setInterval(() => { print(); printed++; }, 300);"
                        "</script><div style='height: 3000px'></div>")));
  EXPECT_EQ(Evaluate("print(); 'answered'"), "answered");
  ASSERT_TRUE(RunUntil([&] { return std::stoi(Evaluate("printed")) >= 3; }, 5000));
  Scroll(0, 1000);
  EXPECT_EQ(Read(PageMetric::ScrollTop), 1000);
  ASSERT_TRUE(Open(Page("next.html", "<!DOCTYPE html><title>Next</title>")));
  EXPECT_EQ(Evaluate("document.title"), "Next");
  EXPECT_EQ(watch.dialogs(), 0);
}

}  // namespace
}  // namespace vidrelle::browser
