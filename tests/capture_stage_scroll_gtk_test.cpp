// The whole-page capture of a page whose fixed side menu is scrolled by the
// page's own script as the window scrolls (documentation themes keep the
// current section in view so): the picture shows the menu as the page's first
// screen shows it, in every tile.
#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <memory>
#include <string>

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
constexpr int kViewHeight = kWidgetHeight - 4;
// Wider than the view by less than the menu: the second column holds the
// menu's right part, so both columns must show it alike.
constexpr int kPageWidth = 900;
constexpr int kPageHeight = 4000;
constexpr int kMenuWidth = 200;
constexpr int kStripe = 50;        // the menu's entries, one colour each
constexpr int kFirstScroll = 500;  // where the page's script scrolls the menu at its top

// Stripe i of the menu.
uint32_t StripeColour(int i) { return uint32_t((i * 6) << 16 | (255 - i * 6) << 8 | 0x40); }

std::string Page() {
  std::string stripes;
  for (int i = 0; i < 40; ++i) {
    const uint32_t c = StripeColour(i);
    stripes += "<div style='height: " + std::to_string(kStripe) + "px; background: rgb(" +
               std::to_string(c >> 16) + ", " + std::to_string((c >> 8) & 0xFF) + ", " +
               std::to_string(c & 0xFF) + ")'></div>";
  }
  return R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; background: rgb(255, 255, 255) }
body { width: 900px; height: 4000px }
#menu { position: fixed; left: 0; top: 0; bottom: 0; width: 200px; overflow: hidden }
</style></head><body>
<nav id="menu">)" +
         stripes + R"(</nav>
<script>
// As the theme does: the current entry in view at first, then the menu follows
// the window's scrolling.
const menu = document.getElementById('menu');
menu.scrollTop = 500;
let last = scrollY;
addEventListener('scroll', () => requestAnimationFrame(() => {
  menu.scrollTop += (scrollY - last) / 2;
  last = scrollY;
}));
</script>
</body></html>)";
}

class CaptureStageScrollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gtk::Main::init_gtkmm_internals();
    server_.Put("/page.html", {"text/html; charset=utf-8", Page(), 0});
    browser_ = std::make_unique<WebKitBrowser>();
    window_ = std::make_unique<Gtk::Window>();
    ASSERT_TRUE(testing::ShowPage(*browser_, *window_, kWidgetWidth, kWidgetHeight,
                                  server_.Url("/page.html")));
  }

  void TearDown() override {
    window_->remove();
    browser_.reset();
    window_.reset();
  }

  testing::LoopbackServer server_;
  std::unique_ptr<WebKitBrowser> browser_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(CaptureStageScrollTest, AFixedMenuShowsAsAtThePagesTopInEveryColumn) {
  auto document = browser_->CurrentDocument();
  std::unique_ptr<PageImage> image = RunUntilDone(CapturePage(
      *RunUntilDone(document->AsHtmlDocument()), *document->View(), VerticalScrollBarWidth));
  ASSERT_EQ(image->width(), kPageWidth);
  ASSERT_EQ(image->height(), kPageHeight);
  // The menu once, at the top, scrolled as the first screen shows it; both
  // columns agree across the join.
  int64_t misses = 0;
  int first_x = -1, first_y = -1;
  for (int y = 0; y < kViewHeight; ++y) {
    const uint32_t expected = StripeColour((y + kFirstScroll) / kStripe);
    for (int x = 0; x < kMenuWidth; ++x) {
      if (image->Pixel(x, y) == expected) continue;
      if (misses++ == 0) first_x = x, first_y = y;
    }
  }
  EXPECT_EQ(misses, 0) << "first at (" << first_x << ", " << first_y << ")";
  EXPECT_EQ(image->Pixel(kMenuWidth / 2, kViewHeight + 100), 0xFFFFFFu);  // not again below
  // A folder named by VIDRELLE_TEST_PICTURES keeps the picture, to look at.
  if (const char* keep = std::getenv("VIDRELLE_TEST_PICTURES")) {
    WritePicture(std::move(image), std::string(keep) + "/capture_stage_menu.bmp",
                 PictureType::Bitmap);
  }
}

}  // namespace
}  // namespace vidrelle::capture
