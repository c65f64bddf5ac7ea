// What the screen shows of the view, read back from the X server, while a load
// waits for its page: after a width switch and after a dialog or a list over
// the view, the page at the current width, driven by keys and clicks sent
// through the X server as a user's are.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine_window_gtk.h"
#include "loopback_server.h"

namespace vidrelle {
namespace {

using testing::RunUntil;

// The page: green, with a red strip along the right edge of the view.
constexpr uint32_t kPageGreen = 0x22AA66;
constexpr uint32_t kStripRed = 0xCC3333;
constexpr int kStrip = 40;
constexpr char kPage[] =
    "<!DOCTYPE html><body style='margin:0;background:#22aa66'>"
    "<div style='position:fixed;top:0;right:0;bottom:0;width:40px;background:#cc3333'></div>";

// The pixel the X server shows at (x, y) of the screen, as 0xRRGGBB.
uint32_t ScreenPixel(int x, int y) {
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (!pixbuf) return 0xFFFFFFFF;
  const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
  const uint32_t pixel = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  g_object_unref(pixbuf);
  return pixel;
}

class WindowRedrawTest : public testing::EngineWindowTest {
 protected:
  void SetUp() override {
    server.Put("/page", {"text/html", kPage});
    server.Handle("/hold", [this](const testing::LoopbackServer::Request&) {
      held = true;
      testing::LoopbackServer::Reply reply;
      reply.hold = true;
      return reply;
    });
    EngineWindowTest::SetUp();
    if (HasFatalFailure()) return;
    // The dialogs show for real: a shown dialog is what covers the view.
    SetAppDialogs(nullptr);
    TakeInput();
  }

  int ViewWidth() { return View().get_allocated_width(); }
  // The pixel the screen shows at (x, y) of the view.
  uint32_t ViewPixel(int x, int y) {
    int left = 0, top = 0;
    View().get_window()->get_origin(left, top);
    return ScreenPixel(left + x, top + y);
  }
  // The page laid out at the view's width is on the screen: green, with the
  // strip at the view's right edge.
  bool PageShownAtViewWidth() {
    const int width = ViewWidth();
    return ViewPixel(width - kStrip / 2, 300) == kStripRed &&
           ViewPixel(width - kStrip - 20, 300) == kPageGreen && ViewPixel(10, 300) == kPageGreen;
  }
  // Sets the width as start-up does, and opens the page at it.
  void ShowPageAt(int width_entry) {
    window->width_list().set_active(width_entry);
    window->address_box().get_entry()->set_text(server.Url("/page"));
    window->OnGo();
    ASSERT_TRUE(RunUntil([&] {
      return engine->CurrentAddress() == server.Url("/page") && !engine->Loading().loading &&
             PageShownAtViewWidth();
    }));
  }
  // Asks for a page that never comes: the load waits from now on.
  void StartWaitingLoad() {
    held = false;
    window->address_box().get_entry()->set_text(server.Url("/hold"));
    window->OnGo();
    ASSERT_TRUE(RunUntil([&] { return held && engine->Loading().loading; }));
  }
  // A click at the middle of `widget`, a control of `window`.
  void ClickMiddle(Gtk::Window& window, Gtk::Widget& widget) {
    int left = 0, top = 0, x = 0, y = 0;
    window.get_window()->get_origin(left, top);
    ASSERT_TRUE(widget.translate_coordinates(window, widget.get_allocated_width() / 2,
                                             widget.get_allocated_height() / 2, x, y));
    testing::ClickPointerAt(display(), left + x, top + y);
  }
  // A click on a control of the main window, and every event it caused handled.
  void ClickOn(Gtk::Widget& widget) {
    ClickMiddle(*window, widget);
    testing::RunUntilIdle();
  }

  testing::LoopbackServer server;
  bool held = false;  // the waiting load's request has reached the server
};

// A switch from the width list while the next page is awaited shows the page
// on show laid out at the new width, wider and narrower alike.
TEST_F(WindowRedrawTest, WidthSwitchWhileALoadWaitsShowsThePageAtTheNewWidth) {
  const struct {
    int from, to;  // entries of the width list
    unsigned key;  // moves the list's selection from one to the other
  } cases[] = {{3, 1, GDK_KEY_Up}, {1, 3, GDK_KEY_Down}};
  for (const auto& c : cases) {
    ShowPageAt(c.from);
    const int old_width = ViewWidth();
    StartWaitingLoad();
    ClickOn(window->width_list());
    ASSERT_TRUE(RunUntil([&] { return window->width_list().property_popup_shown().get_value(); }));
    Press({c.key});
    Press({c.key});
    Press({GDK_KEY_Return});
    ASSERT_NE(window->width_list().get_active_row_number(), c.from);
    const int width = std::stoi(window->width_list().get_active_text());
    SCOPED_TRACE(std::to_string(old_width) + " to " + std::to_string(width));
    ASSERT_EQ(window->screen_width(), width);
    ASSERT_TRUE(RunUntil([&] { return ViewWidth() == width - 12; }));
    EXPECT_TRUE(RunUntil([&] { return PageShownAtViewWidth(); }, 5000))
        << std::hex << ViewPixel(ViewWidth() - kStrip / 2, 300) << " "
        << ViewPixel(ViewWidth() - kStrip - 20, 300);
    EXPECT_TRUE(engine->Loading().loading);  // still waiting for the next page
  }
}

// The screen area of the first mapped window of ours other than the main window.
bool CoverArea(Gtk::Window& main_window, Gdk::Rectangle& area) {
  for (Gtk::Window* shown : Gtk::Window::list_toplevels()) {
    if (shown == &main_window || !shown->get_mapped() || !shown->get_window()) continue;
    shown->get_window()->get_frame_extents(area);
    return true;
  }
  return false;
}

// The custom width dialog, cancelled with a click, and the width list's drop-
// down, closed with Escape, leave the page where they stood, while the next
// page is awaited.
TEST_F(WindowRedrawTest, DialogOrListOverTheViewWhileALoadWaitsLeavesThePage) {
  ShowPageAt(0);
  StartWaitingLoad();
  for (bool dialog : {true, false}) {
    SCOPED_TRACE(dialog ? "the custom width dialog" : "the width list's drop-down");
    Gdk::Rectangle covered;
    bool cover_drawn = false;
    ClickOn(window->width_list());
    ASSERT_TRUE(RunUntil([&] { return window->width_list().property_popup_shown().get_value(); }));
    if (dialog) {
      // Cancelled with a click once it is drawn over the view.
      sigc::connection drawn = width_dialog->signal_draw().connect(
          [&](const Cairo::RefPtr<Cairo::Context>&) { return cover_drawn = true, false; }, false);
      Glib::signal_timeout().connect(
          [&] {
            if (!cover_drawn || !CoverArea(*window, covered)) return true;
            ClickMiddle(*width_dialog, width_dialog->cancel_button());
            return false;
          },
          20);
      Press({GDK_KEY_End});
      Press({GDK_KEY_Return});  // opens the dialog
      ASSERT_TRUE(RunUntil([&] { return cover_drawn && !width_dialog->get_visible(); }));
      drawn.disconnect();
    } else {
      ASSERT_TRUE(RunUntil([&] { return CoverArea(*window, covered); }));
      testing::RunUntilIdle();
      Press({GDK_KEY_Escape});
    }
    ASSERT_TRUE(RunUntil([&] {
      Gdk::Rectangle still;
      return !CoverArea(*window, still);
    }));
    // Points of the covered area that lie on the view.
    int left = 0, top = 0;
    View().get_window()->get_origin(left, top);
    std::vector<std::pair<int, int>> points;
    for (int i = 1; i < 6; ++i) {
      for (int j = 1; j < 6; ++j) {
        const int x = covered.get_x() + covered.get_width() * i / 6 - left;
        const int y = covered.get_y() + covered.get_height() * j / 6 - top;
        if (x >= 0 && y >= 0 && x < ViewWidth() && y < View().get_allocated_height()) {
          points.emplace_back(x, y);
        }
      }
    }
    ASSERT_GE(points.size(), 10u);
    EXPECT_TRUE(RunUntil(
        [&] {
          return std::all_of(points.begin(), points.end(), [&](const auto& point) {
            const uint32_t pixel = ViewPixel(point.first, point.second);
            return pixel == kPageGreen || pixel == kStripRed;
          });
        },
        5000))
        << std::hex << ViewPixel(points[0].first, points[0].second);
    EXPECT_TRUE(engine->Loading().loading);
  }
}

}  // namespace
}  // namespace vidrelle
