// The whole-page capture on the real engine, on pages whose content scrolls in
// a box: an application shell (a header, a side menu and a bar below around a
// content pane), with a sticky heading and images that load as they enter the
// pane; and a document with a small scrolling box of its own.
#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/webkit_browser_gtk.h"
#include "capture/capture.h"
#include "capture/picture.h"
#include "loopback_server.h"
#include "platform/scroll_bar.h"
#include "run_task.h"
#include "shown_page_gtk.h"

namespace vidrelle::capture {
namespace {

using vidrelle::testing::RunUntilDone;

using browser::WebKitBrowser;

constexpr int kWidgetWidth = 816;
constexpr int kWidgetHeight = 600;
constexpr int kViewWidth = kWidgetWidth - 4;
constexpr int kViewHeight = kWidgetHeight - 4;
constexpr int kHeader = 60;
constexpr int kFooter = 30;
constexpr int kMenu = 150;
constexpr int kBox = kViewHeight - kHeader - kFooter;  // the pane's height
constexpr int kContent = 4000;                         // its content's

constexpr uint32_t kBackground = 0xF0F0F0;
constexpr uint32_t kHeaderColour = 0x14143C;
constexpr uint32_t kMenuColour = 0x009600;
constexpr uint32_t kFooterColour = 0x800080;
constexpr uint32_t kPaneColour = 0xFAFAD2;
constexpr uint32_t kHeadingColour = 0xC80000;
constexpr uint32_t kImageColour = 0x0000FF;

// Band i of the pane's first 2000 pixels, 100 high each.
uint32_t BandColour(int i) { return uint32_t(i * 9) << 16 | uint32_t(255 - i * 9) << 8 | 0x80; }

std::string Rgb(uint32_t c) {
  return "rgb(" + std::to_string(c >> 16) + ", " + std::to_string((c >> 8) & 0xFF) + ", " +
         std::to_string(c & 0xFF) + ")";
}

std::string Svg(uint32_t colour) {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'><rect width='200' "
         "height='100' fill='" +
         Rgb(colour) + "'/></svg>";
}

// The pane's content from its top: 20 bands; a section whose heading sticks to
// the pane's top; two images the page loads once they enter the pane, a while
// after; the pane's own colour to the end.
std::string ShellPage() {
  std::string bands;
  for (int i = 0; i < 20; ++i) {
    bands += "<div style='height: 100px; background: " + Rgb(BandColour(i)) + "'></div>";
  }
  return R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; overflow: hidden }
body { display: flex; flex-direction: column; background: )" +
         Rgb(kBackground) + R"( }
header { height: 60px; flex: none; background: )" +
         Rgb(kHeaderColour) + R"( }
footer { height: 30px; flex: none; background: )" +
         Rgb(kFooterColour) + R"( }
.row { flex: 1; display: flex; min-height: 0 }
nav { width: 150px; flex: none; background: )" +
         Rgb(kMenuColour) + R"( }
main { flex: 1; overflow-y: auto; background: )" +
         Rgb(kPaneColour) + R"( }
section { height: 800px }
#heading { position: sticky; top: 0; height: 30px; background: )" +
         Rgb(kHeadingColour) + R"( }
img { display: block; width: 200px; height: 100px }
</style></head><body>
<header></header>
<div class="row"><nav></nav><main id="pane">)" +
         bands + R"(<section><div id="heading"></div></section>
<div style="height: 200px"></div>
<img data-src="/blue.svg" alt="">
<div style="height: 500px"></div>
<img data-src="/blue.svg" alt="">
<div style="height: 300px"></div>
</main></div>
<footer></footer>
<script>
const pane = document.getElementById('pane');
const observer = new IntersectionObserver(entries => {
  for (const entry of entries) {
    if (!entry.isIntersecting) continue;
    observer.unobserve(entry.target);
    setTimeout(() => { entry.target.src = entry.target.dataset.src; }, 200);
  }
}, {root: pane});
document.querySelectorAll('img[data-src]').forEach(img => observer.observe(img));
</script>
</body></html>)";
}

// The colour at pane content point y (any x inside the pane but the images').
uint32_t PaneColour(int x, int y) {
  if (y < 2000) return BandColour(y / 100);
  if (y < 2030) return kHeadingColour;
  const bool image_column = x < 200;
  if (image_column && ((y >= 3000 && y < 3100) || (y >= 3600 && y < 3700))) return kImageColour;
  return kPaneColour;
}

// The shell laid out in full: header, the pane's whole content with the menu
// beside its first screen, then the bar below.
uint32_t ShellColour(int x, int y) {
  if (y < kHeader) return kHeaderColour;
  if (y >= kHeader + kContent) return kFooterColour;
  if (x >= kMenu) return PaneColour(x - kMenu, y - kHeader);
  return y < kHeader + kBox ? kMenuColour : kBackground;
}

// A document three views tall with a small box that scrolls its own content.
std::string DocumentPage() {
  return R"html(<!DOCTYPE html>
<html><head><style>
html, body { margin: 0 }
body { height: 3000px; background: rgb(240, 240, 240) }
#small { width: 400px; height: 300px; overflow-y: auto }
</style></head><body>
<div style="height: 200px"></div>
<div id="small"><div style="height: 300px; background: rgb(0, 150, 0)"></div>
<div style="height: 1200px; background: rgb(200, 0, 0)"></div></div>
</body></html>)html";
}

// A pane as tall as the view that snaps to each of its 20 sections of 300.
std::string SnappingPage() {
  std::string sections;
  for (int i = 0; i < 20; ++i) {
    sections += "<div style='background: " + Rgb(BandColour(i)) + "'></div>";
  }
  return R"(<!DOCTYPE html>
<html><head><style>
html, body { margin: 0; height: 100%; overflow: hidden }
main { height: 100%; overflow-y: auto; scroll-snap-type: y mandatory }
main div { height: 300px; scroll-snap-align: start }
</style></head><body><main>)" +
         sections + "</main></body></html>";
}

class CaptureBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gtk::Main::init_gtkmm_internals();
    server_.Put("/shell.html", {"text/html; charset=utf-8", ShellPage(), 0});
    server_.Put("/document.html", {"text/html; charset=utf-8", DocumentPage(), 0});
    server_.Put("/snapping.html", {"text/html; charset=utf-8", SnappingPage(), 0});
    server_.Put("/blue.svg", {"image/svg+xml", Svg(kImageColour), 150});
    browser_ = std::make_unique<WebKitBrowser>();
    window_ = std::make_unique<Gtk::Window>();
  }

  void TearDown() override {
    window_->remove();
    browser_.reset();
    window_.reset();
  }

  void Show(const std::string& path) {
    ASSERT_TRUE(
        testing::ShowPage(*browser_, *window_, kWidgetWidth, kWidgetHeight, server_.Url(path)));
  }

  std::string Evaluate(const std::string& body) {
    return testing::RunPageScript(browser_->web_view(), body, testing::ScriptForm::AsyncFunction);
  }

  // How the page's elements stand, and where its pane is scrolled.
  std::string PageState() {
    return Evaluate(
        R"(await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));
    return JSON.stringify([...document.querySelectorAll('*')].map(e => {
      const s = getComputedStyle(e);
      return [e.localName, e.getAttribute('style'), s.position, s.translate, s.visibility,
              e.scrollTop];
    })) + ' ' + scrollY;)");
  }

  std::unique_ptr<PageImage> Capture() {
    auto document = browser_->CurrentDocument();
    return RunUntilDone(CapturePage(*RunUntilDone(document->AsHtmlDocument()), *document->View(),
                                    VerticalScrollBarWidth));
  }

  static void Keep(std::unique_ptr<PageImage> image, const char* name) {
    // A folder named by VIDRELLE_TEST_PICTURES keeps the picture, to look at.
    if (const char* keep = std::getenv("VIDRELLE_TEST_PICTURES")) {
      WritePicture(std::move(image), std::string(keep) + "/" + name, PictureType::Bitmap);
    }
  }

  testing::LoopbackServer server_;
  std::unique_ptr<WebKitBrowser> browser_;
  std::unique_ptr<Gtk::Window> window_;
};

// Every pixel where the shell laid out in full has it: the header, the menu and
// the bar once, the pane's content whole with its heading once and its images
// loaded, and no scroll bar of the pane. Then the page is as it was, its pane
// scrolled back to where the user had it.
TEST_F(CaptureBoxTest, TheShellIsSavedWholeAndPutBack) {
  Show("/shell.html");
  Evaluate("document.getElementById('pane').scrollTop = 700;");
  const std::string before = PageState();

  std::unique_ptr<PageImage> image = Capture();
  ASSERT_EQ(image->width(), kViewWidth);
  ASSERT_EQ(image->height(), kViewHeight + kContent - kBox);
  struct Miss {
    int64_t count = 0;
    int x = 0, y = 0;
    uint32_t found = 0, expected = 0;
  } miss;
  for (int y = 0; y < image->height(); ++y) {
    for (int x = 0; x < image->width(); ++x) {
      const uint32_t expected = ShellColour(x, y);
      if (image->Pixel(x, y) == expected) continue;
      if (miss.count++ == 0) miss = {1, x, y, image->Pixel(x, y), expected};
    }
  }
  EXPECT_EQ(miss.count, 0) << "first at (" << miss.x << ", " << miss.y << ") is " << std::hex
                           << miss.found << " instead of " << miss.expected;

  EXPECT_EQ(PageState(), before);
  Keep(std::move(image), "capture_box_shell.bmp");
}

// The pane alone, asked for by its selector: its whole content.
TEST_F(CaptureBoxTest, ThePaneByItsSelectorIsItsWholeContent) {
  Show("/shell.html");
  auto document = browser_->CurrentDocument();
  std::unique_ptr<PageImage> image =
      RunUntilDone(CapturePage(*RunUntilDone(document->AsHtmlDocument()), *document->View(),
                               VerticalScrollBarWidth, nullptr, {}, {.selector = "#pane"}));
  ASSERT_EQ(image->width(), kViewWidth - kMenu);
  ASSERT_EQ(image->height(), kContent);
  int64_t misses = 0;
  int first_x = 0, first_y = 0;
  for (int y = 0; y < image->height(); ++y) {
    for (int x = 0; x < image->width(); ++x) {
      if (image->Pixel(x, y) != PaneColour(x, y) && misses++ == 0) first_x = x, first_y = y;
    }
  }
  EXPECT_EQ(misses, 0) << "first at (" << first_x << ", " << first_y << ") is " << std::hex
                       << image->Pixel(first_x, first_y);
}

// A pane that snaps to its sections is saved whole all the same: the capture
// scrolls it to its own places, not to the sections'.
TEST_F(CaptureBoxTest, APaneThatSnapsIsSavedWhole) {
  Show("/snapping.html");
  std::unique_ptr<PageImage> image = Capture();
  ASSERT_EQ(image->height(), 6000);
  int64_t misses = 0;
  int first = -1;
  for (int y = 0; y < image->height(); ++y) {
    for (int x = 0; x < image->width(); ++x) {
      if (image->Pixel(x, y) != BandColour(y / 300) && misses++ == 0) first = y;
    }
  }
  EXPECT_EQ(misses, 0) << "first in row " << first;
}

// A document that scrolls itself is captured as a document: its small box as
// the page shows it, not laid out in full.
TEST_F(CaptureBoxTest, ASmallBoxInADocumentStaysAsShown) {
  Show("/document.html");
  std::unique_ptr<PageImage> image = Capture();
  ASSERT_EQ(image->height(), 3000);
  EXPECT_EQ(image->Pixel(100, 250), 0x009600u);
  EXPECT_EQ(image->Pixel(100, 495), 0x009600u);  // the box's first screen, to its end
  EXPECT_EQ(image->Pixel(100, 505), 0xF0F0F0u);  // then the page
  EXPECT_EQ(image->Pixel(100, 2990), 0xF0F0F0u);
}

}  // namespace
}  // namespace vidrelle::capture
