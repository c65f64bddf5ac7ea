// The main window over the real engine, on local pages: layout width, history
// buttons, the start page, and the picture button end to end.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "browser/process_start_guard.h"
#include "capture/page_image.h"
#include "dialog_watch_gtk.h"
#include "engine_window_gtk.h"
#include "memory_limit.h"
#include "page_script_gtk.h"
#include "platform/inifile.h"
#include "png_read.h"
#include "web_process_watch.h"

namespace vidrelle {
namespace {

using testing::RunUntil;
using testing::TempConfig;

// Colour of the 50 x 50 block at (bx, by): differs between neighbours in every
// direction, so a misplaced tile shows.
uint32_t BlockColour(int bx, int by) {
  const uint32_t r = (bx * 37 + 11) % 256;
  const uint32_t g = by % 256;
  const uint32_t b = ((by / 256) * 61 + bx * 13) % 256;
  return r << 16 | g << 8 | b;
}

// A page of blocks covering width x height CSS pixels, at body margin 0;
// `extra` goes at the start of the body.
std::string BlockPage(int width, int height, const std::string& extra = "") {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
      "html,body{margin:0;padding:0} #blocks{position:absolute;left:0;top:0}"
      "#blocks>div{display:flex;height:50px} #blocks>div>div{flex:none;width:50px}"
      "</style></head><body style='width:" +
      std::to_string(width) + "px;height:" + std::to_string(height) + "px'>" + extra + "<script>";
  html += "const W=" + std::to_string(width) + ",H=" + std::to_string(height) + ";";
  // Rows of blocks in one positioned box over the page: the engine draws them
  // as one layer, where a positioned box each would make every tile slow.
  html +=
      "const f=document.createElement('div');f.id='blocks';"
      "for(let by=0;by*50<H;by++){const row=document.createElement('div');"
      "for(let bx=0;bx*50<W;bx++){const d=document.createElement('div');"
      "const r=(bx*37+11)%256,g=by%256,b=(Math.floor(by/256)*61+bx*13)%256;"
      "d.style.background='rgb('+r+','+g+','+b+')';row.appendChild(d);}f.appendChild(row);}"
      "document.body.appendChild(f);</script></body></html>";
  return html;
}

struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
  uint32_t Pixel(int x, int y) const {  // bottom-up rows
    const size_t row = ((24 * size_t(width) + 31) / 32) * 4;
    const uint8_t* p = bytes.data() + 54 + (height - 1 - y) * row + x * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
};

Bitmap ReadBmp(const std::string& path) {
  Bitmap bmp;
  std::ifstream in(path, std::ios::binary);
  bmp.bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (bmp.bytes.size() >= 54) {
    std::memcpy(&bmp.width, &bmp.bytes[18], 4);
    std::memcpy(&bmp.height, &bmp.bytes[22], 4);
  }
  return bmp;
}

// Decodes to top-down RGB.
Bitmap ReadJpeg(const std::string& path) {
  Bitmap out;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return out;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  const size_t row = ((24 * size_t(out.width) + 31) / 32) * 4;
  out.bytes.assign(54 + row * out.height, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Stored bottom-up like the bitmap so Pixel() reads both alike.
    JSAMPROW dest = out.bytes.data() + 54 + (out.height - 1 - cinfo.output_scanline) * row;
    jpeg_read_scanlines(&cinfo, &dest, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return out;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance) return false;
  }
  return true;
}

class WindowEngineTest : public testing::EngineWindowTest {
 protected:
  // The browser is the box - 8; its 2-pixel frame leaves the web view box - 12.
  int ViewWidth() { return gtk_widget_get_allocated_width(GTK_WIDGET(engine->web_view())); }
  int PageInt(browser::PageMetric metric) {
    // Through the browser's own reading, as the capture does.
    return testing::RunUntilDone(ReadPage(engine->CurrentDocument(), metric));
  }
  static Task<int32_t> ReadPage(std::shared_ptr<browser::Document> document,
                                browser::PageMetric metric) {
    const std::shared_ptr<browser::HtmlDocument> html = co_await document->AsHtmlDocument();
    co_return co_await html->Element()->Read(metric);
  }
  static Task<void> ScrollPage(std::shared_ptr<browser::Document> document, int32_t x, int32_t y) {
    const std::shared_ptr<browser::HtmlDocument> html = co_await document->AsHtmlDocument();
    co_await html->Window()->ScrollTo(x, y);
  }

  // Answers the requests that hold a page (HoldingScript).
  testing::LoopbackServer holds{testing::LoopbackServer::Serving::OwnThread};
};

TEST_F(WindowEngineTest, ProductPageIsServedOffline) {
  EXPECT_EQ(engine->CurrentAddress(), kProductPageAddress);
  EXPECT_GT(PageInt(browser::PageMetric::ScrollHeight), 300);
}

TEST_F(WindowEngineTest, PageLaysOutAtTheSimulatedWidth) {
  const std::string page = WritePage("w.html",
                                     "<!DOCTYPE html><body><script>"
                                     "document.title=document.documentElement.clientWidth"
                                     "</script>");
  for (int index : {1, 3}) {
    window->width_list().set_active(index);
    const int box = window->screen_width();
    ASSERT_TRUE(RunUntil([&] { return ViewWidth() == box - 12; })) << ViewWidth();
    engine->Navigate(page);
    ASSERT_TRUE(WaitLoaded(page));
    // The frame of 2 pixels on each side leaves the page box - 12.
    auto title = [&] {
      const char* t = webkit_web_view_get_title(engine->web_view());
      return std::string(t ? t : "");
    };
    RunUntil([&] { return !title().empty(); }, 3000);
    EXPECT_EQ(title(), std::to_string(box - 12));
    EXPECT_EQ(PageInt(browser::PageMetric::ViewWidth), box - 8);
  }
}

TEST_F(WindowEngineTest, LinksEnableBackThenForward) {
  const std::string second = WritePage("b.html", "<!DOCTYPE html><p>second</p>");
  const std::string first =
      WritePage("a.html", "<!DOCTYPE html><a id=l href='" + second + "'>next</a>");
  window->address_box().get_entry()->set_text(first);
  window->OnGo();
  ASSERT_TRUE(WaitLoaded(first));
  ASSERT_TRUE(
      RunUntil([&] { return window->back_button().get_sensitive(); }));  // product page behind
  EXPECT_FALSE(window->forward_button().get_sensitive());
  webkit_web_view_evaluate_javascript(engine->web_view(), "document.getElementById('l').click()",
                                      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(WaitLoaded(second));
  EXPECT_EQ(window->address_box().get_entry_text(), first);
  EXPECT_EQ(window->address_list(), std::vector<std::string>{first});
  window->OnBack();
  ASSERT_TRUE(WaitLoaded(first));
  EXPECT_TRUE(RunUntil([&] { return window->forward_button().get_sensitive(); }));
  window->OnForward();
  ASSERT_TRUE(WaitLoaded(second));
  EXPECT_TRUE(RunUntil([&] { return !window->forward_button().get_sensitive(); }));
}

// Back shows the page as the user left it, from the engine's page cache: the
// server is not asked again, the page's scripts keep their state, and a save
// of it works as of any page.
TEST_F(WindowEngineTest, BackShowsThePageAsTheUserLeftIt) {
  testing::LoopbackServer server(testing::LoopbackServer::Serving::OwnThread);
  std::atomic<int> first_asked{0};
  for (const std::string path : {"/first", "/second"}) {
    server.Handle(path, [&first_asked, path](const testing::LoopbackServer::Request&) {
      if (path == "/first") ++first_asked;
      return testing::LoopbackServer::Reply{
          200,
          {{"Content-Type", "text/html"}, {"Cache-Control", "max-age=3600"}},
          "<!DOCTYPE html><title>" + path + "</title><script>var typed = 0;</script>"};
    });
  }
  const auto go = [&](const std::string& address) {
    window->address_box().get_entry()->set_text(address);
    window->OnGo();
    return WaitLoaded(address);
  };
  ASSERT_TRUE(go(server.Url("/first")));
  testing::RunPageScript(engine->web_view(), "typed = 7", testing::ScriptForm::Program);
  ASSERT_TRUE(go(server.Url("/second")));
  window->OnBack();
  ASSERT_TRUE(WaitLoaded(server.Url("/first")));
  EXPECT_EQ(
      testing::RunPageScript(engine->web_view(), "String(typed)", testing::ScriptForm::Program),
      "7");
  EXPECT_EQ(first_asked, 1);
  const std::string picture = config.folder() + "/back.png";
  SaveVia(picture, 3);
  EXPECT_TRUE(std::filesystem::exists(picture));
}

TEST_F(WindowEngineTest, SetStartPageThenHome) {
  const std::string page = WritePage("start.html", "<!DOCTYPE html><p>start</p>");
  engine->Navigate(page);
  ASSERT_TRUE(WaitLoaded(page));
  window->OnSetStartPage();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "起如页已设置为：" + page);
  EXPECT_EQ(IniFile(config.settings()).ReadString("FirstPage", "FirstPage", ""), page);
  window->OnAbout();
  ASSERT_TRUE(WaitLoaded(kProductPageAddress));
  window->OnHome();
  EXPECT_TRUE(WaitLoaded(page));
}

// The whole page lands in the picture, at two widths, on a page taller than
// the 32767 pixels a cairo surface can hold.
TEST_F(WindowEngineTest, PictureHoldsTheWholePage) {
  const struct {
    int preset;  // index in the width list; -1: custom
    std::string custom;
    int page_width, page_height;
  } cases[] = {{3, "", 700, 33000}, {-1, "300", 700, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page_height);
    if (c.preset >= 0) {
      window->width_list().set_active(c.preset);
    } else {
      dialogs.modal_script.push_back([&](ModalWindow&) {
        width_dialog->width_field().set_text(c.custom);
        return Ready(ModalWindow::kAccepted);
      });
      window->width_list().set_active(7);
    }
    const int box = window->screen_width();
    ASSERT_TRUE(RunUntil([&] { return ViewWidth() == box - 12; })) << ViewWidth();
    const std::string page = WritePage("blocks.html", BlockPage(c.page_width, c.page_height));
    engine->Navigate(page);
    ASSERT_TRUE(WaitLoaded(page));
    ASSERT_EQ(PageInt(browser::PageMetric::ScrollHeight), c.page_height);
    ASSERT_EQ(PageInt(browser::PageMetric::ScrollWidth), c.page_width);

    const std::string bmp_path = config.folder() + "/page.bmp";
    const std::string jpg_path = config.folder() + "/page.jpg";
    SaveVia(bmp_path, 1);
    SaveVia(jpg_path, 2);
    ASSERT_TRUE(dialogs.error_reports.empty());
    const Bitmap bmp = ReadBmp(bmp_path);
    const Bitmap jpg = ReadJpeg(jpg_path);
    ASSERT_EQ(bmp.width, c.page_width);
    ASSERT_EQ(bmp.height, c.page_height);
    ASSERT_EQ(jpg.width, c.page_width);
    ASSERT_EQ(jpg.height, c.page_height);
    int bad = 0;
    // Every block, at its centre and near its corners: no seam, no white band.
    for (int by = 0; by * 50 < c.page_height; ++by) {
      for (int bx = 0; bx * 50 < c.page_width; ++bx) {
        const uint32_t want = BlockColour(bx, by);
        for (auto [dx, dy] : {std::pair{25, 25}, {3, 3}, {46, 3}, {3, 46}, {46, 46}}) {
          const int x = bx * 50 + dx, y = by * 50 + dy;
          if (x >= c.page_width || y >= c.page_height) continue;
          if (!Near(bmp.Pixel(x, y), want, 1) && bad++ < 5) {
            ADD_FAILURE() << "bmp at " << x << "," << y << " has " << std::hex << bmp.Pixel(x, y)
                          << " want " << want;
          }
          if (dx == 25 && !Near(jpg.Pixel(x, y), want, 12) && bad++ < 5) {
            ADD_FAILURE() << "jpg at " << x << "," << y << " has " << std::hex << jpg.Pixel(x, y)
                          << " want " << want;
          }
        }
      }
    }
    EXPECT_EQ(bad, 0);
    // Left at the top of the page.
    EXPECT_EQ(PageInt(browser::PageMetric::ScrollTop), 0);
  }
}

// A page whose content scrolls in a pane under its header, beside its menu:
// the picture holds the pane's whole content, the header and menu once.
TEST_F(WindowEngineTest, PictureOfAShellHoldsItsPaneWhole) {
  window->width_list().set_active(1);  // 1024
  ASSERT_TRUE(RunUntil([&] { return ViewWidth() == 1012; })) << ViewWidth();
  std::string html =
      "<!DOCTYPE html><html><head><style>html,body{margin:0;height:100%;overflow:hidden}"
      "body{display:flex;flex-direction:column;background:#f0f0f0}"
      "header{height:80px;flex:none;background:#102030}"
      ".row{flex:1;display:flex;min-height:0}nav{width:200px;flex:none;background:#00a000}"
      "main{flex:1;overflow-y:auto}main div{height:100px}</style></head><body><header></header>"
      "<div class=row><nav></nav><main>";
  for (int i = 0; i < 120; ++i)
    html += "<div style='background:rgb(0," + std::to_string(i) + ",200)'></div>";
  const std::string page = WritePage("shell.html", html + "</main></div></body></html>");
  engine->Navigate(page);
  ASSERT_TRUE(WaitLoaded(page));
  const int view_height = PageInt(browser::PageMetric::ScrollHeight);

  const std::string path = config.folder() + "/shell.png";
  SaveVia(path, 3);
  ASSERT_TRUE(dialogs.error_reports.empty());
  const testing::PngPicture png = testing::ReadPng(path);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, 1012);
  ASSERT_EQ(png.height, 80 + 12000);
  int bad = 0;
  for (int y = 5; y < png.height; y += 45) {
    for (int x = 5; x < png.width; x += 101) {
      const uint32_t want = y < 80            ? 0x102030
                            : x >= 200        ? uint32_t((y - 80) / 100) << 8 | 200
                            : y < view_height ? 0x00A000
                                              : 0xF0F0F0;
      if (png.Pixel(x, y) != want && bad++ < 5) {
        ADD_FAILURE() << x << "," << y << " has " << std::hex << png.Pixel(x, y) << " want "
                      << want;
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

// A web process that ends while it starts leaves the window as any end of a
// page's process does: the next page shows and is saved.
TEST_F(WindowEngineTest, AWebProcessEndedAtItsStartLeavesTheWindowWorking) {
  const std::string page = WritePage("blocks.html", BlockPage(700, 1500));
  bool ended = false;
  const gulong handler =
      g_signal_connect(engine->web_view(), "web-process-terminated",
                       G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason,
                                      gpointer data) { *static_cast<bool*>(data) = true; }),
                       &ended);
  const int answered = browser::ProcessStartsAnswered();
  // A kill that comes once the process has told its number is an ordinary
  // end: again until one comes before.
  for (int attempt = 0; attempt < 5 && browser::ProcessStartsAnswered() == answered; ++attempt) {
    webkit_web_view_terminate_web_process(engine->web_view());
    ended = false;
    std::atomic<int> started{0};
    testing::WebProcessWatch watch(1, [&](pid_t pid) {
      if (started++ == 0) kill(pid, SIGKILL);
    });
    window->address_box().get_entry()->set_text(page);
    window->OnGo();
    EXPECT_TRUE(RunUntil([&] { return ended; }));
  }
  g_signal_handler_disconnect(engine->web_view(), handler);
  ASSERT_GT(browser::ProcessStartsAnswered(), answered);

  window->address_box().get_entry()->set_text(page);
  window->OnGo();
  ASSERT_TRUE(WaitLoaded(page));
  const std::string path = config.folder() + "/after.png";
  SaveVia(path, 3);
  ASSERT_TRUE(dialogs.error_reports.empty());
  const testing::PngPicture png = testing::ReadPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.height, 1500);
  EXPECT_EQ(png.Pixel(25, 1475), BlockColour(0, 29));
}

// The type entry alone decides the format: entry 3 writes PNG under any name,
// and its pixels are the bitmap's exactly.
TEST_F(WindowEngineTest, ThirdEntryWritesPngWhateverTheName) {
  window->width_list().set_active(3);  // 640
  ASSERT_TRUE(RunUntil([&] { return ViewWidth() == 628; })) << ViewWidth();
  const std::string page = WritePage("blocks.html", BlockPage(900, 2600));
  engine->Navigate(page);
  ASSERT_TRUE(WaitLoaded(page));
  const std::string bmp_path = config.folder() + "/page.png";
  const std::string png_path = config.folder() + "/page.bmp";
  SaveVia(bmp_path, 1);
  SaveVia(png_path, 3);
  ASSERT_TRUE(dialogs.error_reports.empty());
  const Bitmap bmp = ReadBmp(bmp_path);
  const testing::PngPicture png = testing::ReadPng(png_path);
  ASSERT_TRUE(png.ok);
  EXPECT_TRUE(png.rgb24);
  ASSERT_EQ(bmp.width, 900);
  ASSERT_EQ(bmp.height, 2600);
  ASSERT_EQ(png.width, 900);
  ASSERT_EQ(png.height, 2600);
  int differ = 0;
  for (int y = 0; y < 2600; ++y) {
    for (int x = 0; x < 900; ++x) differ += png.Pixel(x, y) != bmp.Pixel(x, y);
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(png.Pixel(25, 2575), BlockColour(0, 51));
}

// Every document the view shows is saved; a document with nothing rendered
// reaches the default exception report and nothing is written.
TEST_F(WindowEngineTest, EveryShownDocumentIsSaved) {
  const struct {
    std::string name;
    std::string content;
    int height;       // of the picture, as wide as the page
    uint32_t colour;  // in its middle
  } cases[] = {
      {"p.svg",
       "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='2000'>"
       "<rect width='300' height='2000' fill='#0000ff'/></svg>",
       2000, 0x0000FF},
      {"p.xhtml",
       "<?xml version='1.0'?><html xmlns='http://www.w3.org/1999/xhtml'><body "
       "style='margin: 0'><div style='height: 2000px; background: #00ff00'/></body></html>",
       2000, 0x00FF00},
  };
  const std::string target = config.folder() + "/x.bmp";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = WritePage(c.name, c.content);
    engine->Navigate(page);
    ASSERT_TRUE(WaitLoaded(page));
    SaveVia(target, 1);
    EXPECT_TRUE(dialogs.error_reports.empty());
    EXPECT_TRUE(dialogs.messages.empty());
    const Bitmap bmp = ReadBmp(target);
    ASSERT_EQ(bmp.width, PageInt(browser::PageMetric::ScrollWidth));
    ASSERT_EQ(bmp.height, c.height);
    EXPECT_EQ(bmp.Pixel(std::min(bmp.width, 300) / 2, 1000), c.colour);
    std::filesystem::remove(target);
  }

  const std::string empty =
      WritePage("e.html", "<script>document.documentElement.remove()</script>");
  engine->Navigate(empty);
  ASSERT_TRUE(WaitLoaded(empty));
  dialogs.save_script.push_back([&](std::string& name, int&) {
    name = target;
    return true;
  });
  g_signal_emit_by_name(window->picture_button().gobj(), "clicked");
  WaitSaved();
  ASSERT_EQ(dialogs.error_reports.size(), 1u);
  EXPECT_EQ(dialogs.error_reports[0], "Interface not supported.");
  EXPECT_NE(access(target.c_str(), F_OK), 0);
  EXPECT_TRUE(window->picture_button().is_sensitive());
}

// A long capture shows how far it has come; Escape or Cancel in its window,
// delivered as the user's input while the capture runs, stops it: nothing is
// written, nothing is told, the view is back at the top.
TEST_F(WindowEngineTest, LongCaptureShowsProgressAndCanBeCancelled) {
  dialogs.modal_script.push_back([&](ModalWindow&) {
    width_dialog->width_field().set_text("20");  // the smallest view: thousands of renderings
    return Ready(ModalWindow::kAccepted);
  });
  window->width_list().set_active(7);
  ASSERT_TRUE(RunUntil([&] { return ViewWidth() == 8; })) << ViewWidth();
  const std::string page = WritePage("long.html", BlockPage(700, 3000));
  engine->Navigate(page);
  ASSERT_TRUE(WaitLoaded(page));
  CaptureProgress& progress = window->capture_progress();
  progress.delay = std::chrono::milliseconds(0);  // shown at once, however fast the machine

  auto put = [](GdkEvent* event) {
    gdk_event_set_device(
        event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gdk_event_put(event);
    gdk_event_free(event);
  };
  auto escape = [&] {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(progress.get_window()->gobj()));
    event->key.keyval = GDK_KEY_Escape;
    event->key.time = GDK_CURRENT_TIME;
    put(event);
  };
  auto cancel = [&] {
    GdkWindow* button_window = gtk_button_get_event_window(progress.cancel_button().gobj());
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->button.window = GDK_WINDOW(g_object_ref(button_window));
      event->button.button = 1;
      event->button.x = 5;
      event->button.y = 5;
      event->button.time = GDK_CURRENT_TIME;
      put(event);
    }
  };
  const struct {
    const char* name;
    std::function<void()> stop;
  } cases[] = {{"Escape", escape}, {"Cancel", cancel}};
  const std::string target = config.folder() + "/long.bmp";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageInt(browser::PageMetric::ScrollTop);
    testing::RunUntilDone(ScrollPage(engine->CurrentDocument(), 0, 500));
    bool shown = false;
    sigc::connection mapped = progress.signal_map().connect([&] {
      shown = true;
      Glib::signal_idle().connect_once(c.stop);
    });
    SaveVia(target, 1);
    mapped.disconnect();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(progress.get_visible());
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.error_reports.empty());
    EXPECT_EQ(PageInt(browser::PageMetric::ScrollTop), 0);
    EXPECT_TRUE(window->picture_button().is_sensitive());
  }
}

// The page's web process (the newest child of ours): tests crash it.
pid_t NewestWebProcess() {
  pid_t newest = 0;
  unsigned long long newest_start = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    std::string line;
    std::getline(file, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
    // After the name: state, parent, and 17 more fields up to the start time.
    std::istringstream fields(line.substr(close + 2));
    std::string state, skip;
    pid_t parent = 0;
    unsigned long long start = 0;
    fields >> state >> parent;
    for (int i = 0; i < 17; ++i) fields >> skip;
    fields >> start;
    if (parent == getpid() && start >= newest_start) {
      newest = std::stoi(name);
      newest_start = start;
    }
  }
  return newest;
}

// The web process crashes in the middle of a capture: nothing is written over
// the file there, the user is told; a notice stands in for the page, a save
// meanwhile is told too, and once the page is refreshed a save works.
// A page whose picture needs more memory than the system can give is told in
// one message naming its size, before the picture is made; the old file stays,
// and the same page saves once the memory is there.
TEST_F(WindowEngineTest, APictureTooLargeForTheMemoryIsTold) {
  const std::string page = WritePage("long.html",
                                     "<!DOCTYPE html><body style='margin:0;height:20000px;"
                                     "background:linear-gradient(#f00,#00f)'>");
  engine->Navigate(page);
  ASSERT_TRUE(WaitLoaded(page));
  const int width = PageInt(browser::PageMetric::ScrollWidth);
  ASSERT_EQ(PageInt(browser::PageMetric::ScrollHeight), 20000);
  const std::string target = config.folder() + "/long.png";
  config.Write(target, "old");
  {
    testing::MemoryLimit limit(capture::PageImage::SizeBytes(width, 20000) - 1);
    SaveVia(target, 3);
  }
  EXPECT_EQ(testing::TempFolder::ReadFile(target), "old");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "图片没有保存：内存不足，无法生成 " + std::to_string(width) +
                                          " × 20000 像素的页面图像。");
  EXPECT_TRUE(dialogs.error_reports.empty());

  SaveVia(target, 3);
  EXPECT_EQ(dialogs.messages.size(), 1u);
  const testing::PngPicture png = testing::ReadPng(target);
  EXPECT_EQ(png.width, width);
  EXPECT_EQ(png.height, 20000);
}

TEST_F(WindowEngineTest, ACaptureThroughACrashOfTheWebProcessIsTold) {
  const std::string page = WritePage("tall.html", BlockPage(600, 12000));
  engine->Navigate(page);
  ASSERT_TRUE(WaitLoaded(page));
  const std::string target = config.folder() + "/tall.bmp";
  {
    std::ofstream old(target);
    old << "old";
  }
  const pid_t web_process = NewestWebProcess();
  ASSERT_GT(web_process, 0);
  CaptureProgress& progress = window->capture_progress();
  progress.delay = std::chrono::milliseconds(0);
  sigc::connection mapped = progress.signal_map().connect(
      [&] { Glib::signal_idle().connect_once([&] { kill(web_process, SIGKILL); }); });
  SaveVia(target, 1);
  mapped.disconnect();
  const std::string kEnded =
      "图片没有保存：显示这个网页的进程已经结束，原有的文件保持不变。请刷新页面后再保存一次。";
  EXPECT_EQ(testing::TempFolder::ReadFile(target), "old");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, kEnded);
  EXPECT_TRUE(dialogs.error_reports.empty());

  auto title = [&] {
    const char* text = webkit_web_view_get_title(engine->web_view());
    return std::string(text ? text : "");
  };
  ASSERT_TRUE(testing::RunUntil([&] { return title() == "网页意外结束"; }));
  EXPECT_EQ(engine->CurrentAddress(), page);
  SaveVia(target, 1);
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].text, kEnded);
  EXPECT_EQ(testing::TempFolder::ReadFile(target), "old");

  window->OnRefresh();
  ASSERT_TRUE(testing::RunUntil([&] {
    return title() != "网页意外结束" && !webkit_web_view_is_loading(engine->web_view());
  }));
  SaveVia(target, 1);
  EXPECT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(ReadBmp(target).height, 12000);
}

// A page held by a script forever. Saving it fails after one time limit with
// one message, not a wait per reading; then the user is asked, may end the
// page, and another address opens and saves.
TEST_F(WindowEngineTest, APageThatDoesNotAnswerIsToldAndCanBeEnded) {
  engine->SetReplyTimeLimit(testing::kShortReplyLimitMs);
  const std::string stuck =
      WritePage("stuck.html", "<!DOCTYPE html><p>stuck" + testing::HoldingScript(holds));
  const std::string next = WritePage("next.html", BlockPage(600, 3000));
  const std::string kQuestion =
      "网页没有响应。\n\n可以等待它恢复，也可以结束这个网页，然后打开别的网址或刷新。";
  engine->Navigate(stuck);
  ASSERT_TRUE(WaitLoaded(stuck));
  ASSERT_TRUE(testing::StartHold(engine->web_view()));

  const std::string target = config.folder() + "/stuck.bmp";
  size_t messages_when_asked = 0;
  dialogs.ask_script.push_back([&](const std::function<bool()>&) {
    messages_when_asked = dialogs.messages.size();
    return false;  // wait
  });
  // The progress window comes while the capture waits for the page.
  CaptureProgress& progress = window->capture_progress();
  progress.delay = std::chrono::milliseconds(300);
  bool shown = false;
  sigc::connection mapped = progress.signal_map().connect([&] { shown = true; });
  const auto start = std::chrono::steady_clock::now();
  SaveVia(target, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(testing::kShortReplyLimitMs * 3));
  mapped.disconnect();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(progress.get_visible());
  EXPECT_NE(access(target.c_str(), F_OK), 0);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "图片没有保存：网页在 " +
                                          std::to_string(testing::kShortReplyLimitMs / 1000) +
                                          " 秒内没有响应。");
  ASSERT_TRUE(testing::RunUntil([&] { return !dialogs.questions.empty(); }, 2000));
  EXPECT_TRUE(testing::RunUntilIdle());  // a second question would be asked by now
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(messages_when_asked, 1u);  // asked once the failure was told
  EXPECT_EQ(dialogs.questions[0].text, kQuestion);
  EXPECT_EQ(dialogs.questions[0].yes, "结束网页");
  EXPECT_EQ(dialogs.questions[0].no, "等待");
  EXPECT_EQ(dialogs.questions[0].owner, window.get());

  // Another address is asked for: the user is asked again, ends the page, and
  // the address opens.
  dialogs.ask_script.push_back([](const std::function<bool()>& still_open) {
    EXPECT_TRUE(still_open());
    return true;
  });
  window->address_box().get_entry()->set_text(next);
  window->OnGo();
  ASSERT_TRUE(WaitLoaded(next));
  EXPECT_EQ(dialogs.questions.size(), 2u);
  SaveVia(target, 1);
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(ReadBmp(target).height, 3000);
}

// Cancel during a wait for a page that does not answer ends the capture at
// once, with the same message and question, instead of at the time limit.
TEST_F(WindowEngineTest, CancelEndsACaptureOfAPageThatDoesNotAnswer) {
  const std::string stuck =
      WritePage("stuck.html", "<!DOCTYPE html><p>stuck" + testing::HoldingScript(holds));
  engine->Navigate(stuck);
  ASSERT_TRUE(WaitLoaded(stuck));
  ASSERT_TRUE(testing::StartHold(engine->web_view()));
  CaptureProgress& progress = window->capture_progress();
  progress.delay = std::chrono::milliseconds(0);
  sigc::connection mapped = progress.signal_map().connect(
      [&] { Glib::signal_idle().connect_once([&] { progress.cancel_button().clicked(); }); });
  const std::string target = config.folder() + "/stuck.bmp";
  const auto start = std::chrono::steady_clock::now();
  SaveVia(target, 1);
  const auto waited = std::chrono::steady_clock::now() - start;
  mapped.disconnect();
  EXPECT_LT(waited, std::chrono::milliseconds(browser::WebKitBrowser::kReplyTimeLimitMs / 2));
  EXPECT_NE(access(target.c_str(), F_OK), 0);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  // The seconds told are those the wait lasted, rounded up.
  int seconds = 0;
  ASSERT_EQ(std::sscanf(dialogs.messages[0].text.c_str(), "图片没有保存：网页在 %d 秒内没有响应。",
                        &seconds),
            1)
      << dialogs.messages[0].text;
  EXPECT_GE(seconds, 1);
  EXPECT_LE(seconds, int(std::chrono::ceil<std::chrono::seconds>(waited).count()));
  EXPECT_EQ(dialogs.messages[0].text,
            "图片没有保存：网页在 " + std::to_string(seconds) + " 秒内没有响应。");
  EXPECT_TRUE(testing::RunUntil([&] { return !dialogs.questions.empty(); }, 2000));
  // The engine keeps the view for the calls the held page has not answered,
  // until its process ends.
  engine->EndPage();
}

// The page answers again while the user is asked: the question goes by itself,
// nothing is ended, and the address asked for opens.
TEST_F(WindowEngineTest, TheQuestionGoesWhenThePageAnswersAgain) {
  const std::string busy =
      WritePage("busy.html", "<!DOCTYPE html>" + testing::HoldingScript(holds, 5000));
  const std::string next = WritePage("next.html", "<!DOCTYPE html><p>next");
  engine->Navigate(busy);
  ASSERT_TRUE(WaitLoaded(busy));
  ASSERT_TRUE(testing::StartHold(engine->web_view()));
  int ended = 0;
  const gulong handler =
      g_signal_connect_swapped(engine->web_view(), "web-process-terminated",
                               G_CALLBACK(+[](int* count) { ++*count; }), &ended);
  testing::HeldQuestion question;
  dialogs.held = &question;
  window->address_box().get_entry()->set_text(next);
  window->OnGo();
  ASSERT_TRUE(RunUntil([&] { return question.open(); }));
  EXPECT_TRUE(RunUntil([&] { return !question.open(); }, 10000));
  ASSERT_TRUE(WaitLoaded(next));
  g_signal_handler_disconnect(engine->web_view(), handler);
  EXPECT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(ended, 0);
}

// A 50-pixel header that sticks to the top of the view, above the blocks.
constexpr uint32_t kHeaderColour = 0xFF00FF;
const char kStickyHeader[] =
    "<div style='position:sticky;top:0;left:0;width:100%;height:50px;"
    "background:#ff00ff;z-index:1'></div>";

// Rows where the picture does not show the block page with the header once at
// its top, as the staged capture shows it.
int WrongRows(const Bitmap& bmp) {
  int wrong = 0;
  for (int y = 25; y < bmp.height; y += 50) {
    for (int x = 25; x < bmp.width; x += 50) {
      const uint32_t want = y < 50 ? kHeaderColour : BlockColour(x / 50, y / 50);
      if (!Near(bmp.Pixel(x, y), want, 1)) {
        ++wrong;
        break;
      }
    }
  }
  return wrong;
}

// The accessible action of a button (an accessibility client's DoAction),
// which GTK runs without any input event.
gboolean DoAction(Gtk::Widget& widget) {
  AtkObject* accessible = gtk_widget_get_accessible(widget.gobj());
  return ATK_IS_ACTION(accessible) && atk_action_do_action(ATK_ACTION(accessible), 0);
}

Gtk::Widget& InnerButton(Gtk::ToolButton& button) { return *button.get_child(); }

// Nothing a user or a tool does starts anything inside a save: while the
// capture runs the controls and the view are insensitive, and accessibility
// actions and programmatic calls start no second save and no navigation, the
// width stays, and the picture is the page's. Afterwards the controls work again.
TEST_F(WindowEngineTest, NothingStartsInsideASave) {
  const std::string other = WritePage("other.html", "<!DOCTYPE html><p>other");
  const std::string page = WritePage("sticky.html", BlockPage(700, 3000, kStickyHeader));
  window->width_list().set_active(3);  // 640: the page is wider than the view
  window->address_box().get_entry()->set_text(page);
  window->OnGo();
  ASSERT_TRUE(WaitLoaded(page));
  ASSERT_TRUE(RunUntil([&] { return window->back_button().get_sensitive(); }));
  const int width = window->screen_width();
  const int width_entry = window->width_list().get_active_row_number();
  int loads = 0;
  const gulong handler = g_signal_connect_swapped(
      engine->web_view(), "load-changed", G_CALLBACK(+[](int* count, WebKitLoadEvent event) {
        if (event == WEBKIT_LOAD_STARTED) ++*count;
      }),
      &loads);
  AtkObject* width_list = gtk_widget_get_accessible(GTK_WIDGET(window->width_list().gobj()));
  const struct {
    const char* name;
    std::function<void()> poke;
  } pokes[] = {
      {"picture button's action", [&] { DoAction(InnerButton(window->picture_button())); }},
      {"picture handler", [&] { window->OnSavePicture(); }},
      {"Go button's action", [&] { DoAction(window->go_button()); }},
      {"address box's activation", [&] { DoAction(*window->address_box().get_entry()); }},
      {"Go handler", [&] { window->OnGo(); }},
      {"Back button's action", [&] { DoAction(InnerButton(window->back_button())); }},
      {"Refresh button's action", [&] { DoAction(InnerButton(window->refresh_button())); }},
      {"About button's action", [&] { DoAction(InnerButton(window->about_button())); }},
      {"Home handler", [&] { window->OnHome(); }},
      {"width list's selection",
       [&] { atk_selection_add_selection(ATK_SELECTION(width_list), 1); }},
  };
  CaptureProgress& progress = window->capture_progress();
  progress.delay = std::chrono::milliseconds(0);
  const std::string target = config.folder() + "/sticky.bmp";
  const std::string second = config.folder() + "/second.bmp";
  for (const auto& p : pokes) {
    SCOPED_TRACE(p.name);
    window->address_box().get_entry()->set_text(other);
    loads = 0;
    bool poked = false;
    sigc::connection mapped = progress.signal_map().connect([&] {
      Glib::signal_idle().connect_once([&] {
        poked = window->saving() && !View().is_sensitive() &&
                !window->picture_button().is_sensitive() && !window->go_button().is_sensitive();
        p.poke();
      });
    });
    // A second save, were it started, would get a name from the dialog too.
    const size_t dialogs_before = dialogs.save_dialog_inputs.size();
    dialogs.save_script.clear();
    for (const std::string* name : {&target, &second}) {
      dialogs.save_script.push_back([name](std::string& chosen, int& index) {
        chosen = *name;
        index = 1;
        return true;
      });
    }
    window->OnSavePicture();
    WaitSaved();
    mapped.disconnect();
    EXPECT_TRUE(poked);
    EXPECT_EQ(dialogs.save_dialog_inputs.size(), dialogs_before + 1);
    EXPECT_NE(access(second.c_str(), F_OK), 0);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(engine->CurrentAddress(), page);
    EXPECT_EQ(window->screen_width(), width);
    EXPECT_EQ(window->width_list().get_active_row_number(), width_entry);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.error_reports.empty());
    const Bitmap bmp = ReadBmp(target);
    ASSERT_EQ(bmp.width, 700);
    ASSERT_EQ(bmp.height, 3000);
    EXPECT_EQ(WrongRows(bmp), 0);
    std::filesystem::remove(target);
  }
  g_signal_handler_disconnect(engine->web_view(), handler);

  // Afterwards every control is back, Back as the browser reported it.
  for (Gtk::Widget* control : std::initializer_list<Gtk::Widget*>{
           &window->picture_button(), &window->go_button(), &window->address_box(),
           &window->refresh_button(), &window->home_button(), &window->about_button(),
           &window->width_list(), &window->back_button(), &window->set_start_page_item()}) {
    EXPECT_TRUE(control->is_sensitive()) << control->get_name();
  }
  EXPECT_FALSE(window->forward_button().is_sensitive());
  EXPECT_TRUE(DoAction(window->go_button()));
  EXPECT_TRUE(WaitLoaded(other));
}

// A page that asks to be printed while it is captured (here on scrolling) gets
// no print dialog: the capture goes on and the picture is the page's.
TEST_F(WindowEngineTest, APrintRequestDuringACaptureHoldsNothing) {
  testing::DialogWatch watch;
  window->width_list().set_active(3);  // 640: the page is wider than the view
  const std::string page = WritePage(
      "print.html",
      BlockPage(700, 3000,
                std::string(kStickyHeader) +
                    "<script>window.printed = 0; addEventListener('scroll', () => {"
                    " if (scrollY > 0 && !printed) { printed++; print(); } });</script>"));
  engine->Navigate(page);
  ASSERT_TRUE(WaitLoaded(page));
  const std::string target = config.folder() + "/print.bmp";
  SaveVia(target, 1);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(dialogs.error_reports.empty());
  EXPECT_EQ(watch.dialogs(), 0);
  EXPECT_EQ(testing::RunPageScript(engine->web_view(), "printed", testing::ScriptForm::Program),
            "1");
  const Bitmap bmp = ReadBmp(target);
  ASSERT_EQ(bmp.width, 700);
  ASSERT_EQ(bmp.height, 3000);
  EXPECT_EQ(WrongRows(bmp), 0);
}

// Closing the window while a save runs stops the save as Cancel does, the file
// there is kept, and the window closes as usual, saving the address list and
// the width.
TEST_F(WindowEngineTest, CloseDuringASaveCancelsItAndCloses) {
  const std::string page = WritePage("long.html", BlockPage(600, 6000));
  window->address_box().get_entry()->set_text(page);
  window->OnGo();
  ASSERT_TRUE(WaitLoaded(page));
  window->width_list().set_active(2);
  const std::string target = config.folder() + "/long.bmp";
  CaptureProgress& progress = window->capture_progress();
  progress.delay = std::chrono::milliseconds(0);
  auto close = [&] {
    // As the window manager asks: through GDK, as the user's close box does.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
    gdk_event_put(event);
    gdk_event_free(event);
  };
  const struct {
    const char* name;
    bool in_dialog;  // else during the capture
  } cases[] = {{"during the save dialog", true}, {"during the capture", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window->show();
    std::filesystem::remove(config.history());
    std::filesystem::remove(config.settings());
    testing::TempFolder::WriteFile(target, "old");
    sigc::connection mapped = progress.signal_map().connect([&] {
      if (!c.in_dialog) Glib::signal_idle().connect_once(close);
    });
    dialogs.save_script.push_back([&](std::string& name, int&) {
      name = target;
      if (c.in_dialog) {
        close();
        testing::RunUntilIdle();
      }
      return true;
    });
    window->OnSavePicture();
    WaitSaved();
    mapped.disconnect();
    EXPECT_TRUE(testing::TempFolder::ReadFile(target) == "old");
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.error_reports.empty());
    EXPECT_FALSE(progress.get_visible());
    EXPECT_FALSE(window->get_visible());
    EXPECT_EQ(TempConfig::Read(config.history()), page + "\r\n");
    EXPECT_EQ(IniFile(config.settings()).ReadString("ScreenWidth", "Default", "none"), "2");
  }
}

}  // namespace
}  // namespace vidrelle
