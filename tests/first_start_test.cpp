// The program's first start for a new user, watched on the X server: from the
// moment its window comes up until the product page is drawn, the simulated
// screen shows a blank page, never the grey of the frame around the view.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program_session.h"
#include "temp_folder.h"

namespace vidrelle {
namespace {

using testing::TempFolder;

// Hang guard only: a start that never ends fails instead of blocking the run.
constexpr int kGuardMs = 180000;
constexpr uint32_t kFrameGrey = 0x808080;
// The product page's background, beside its text column.
constexpr uint32_t kProductPageBackground = 0xF4F7F9;

class Screen {
 public:
  Screen() : display_(XOpenDisplay(nullptr)) {}
  ~Screen() {
    if (display_) XCloseDisplay(display_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool open() const { return display_ != nullptr; }
  // Where `window`'s top left corner is on the screen.
  void Origin(Window window, int& x, int& y) {
    Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  }
  // What the screen shows at (x, y), as 0xRRGGBB.
  uint32_t Pixel(int x, int y) {
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    const uint32_t pixel = uint32_t(image->f.get_pixel(image, 0, 0) & 0xFFFFFF);
    image->f.destroy_image(image);
    return pixel;
  }

 private:
  Display* display_;
};

TEST(FirstStartTest, SimulatedScreenIsNeverGreyBeforeTheProductPage) {
  TempFolder home("vidrelle-first-start-");
  // A new user: no settings, no site data, no caches of the engine's.
  const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", home.Join("config")},
                                                  {"XDG_DATA_HOME", home.Join("data")},
                                                  {"XDG_CACHE_HOME", home.Join("cache")},
                                                  {"GSETTINGS_BACKEND", "memory"}};
  testing::ChildProcess run({VIDRELLE_PROGRAM}, env, false);
  testing::ProcessWindows windows;
  Screen screen;
  ASSERT_TRUE(screen.open());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
  std::vector<Window> shown;
  while ((shown = windows.Viewable(run.pid())).empty()) {
    ASSERT_FALSE(run.Wait(0)) << "the program ended before its window came up";
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  int left = 0, top = 0;
  screen.Origin(shown.front(), left, top);
  // Points of the view at the first start's width, 1400, beside the page's
  // text column, on a screen of 1600 x 1200.
  const std::vector<std::pair<int, int>> points = {
      {150, 600}, {1250, 600}, {150, 1000}, {1250, 1000}};
  std::set<uint32_t> seen;
  for (;;) {
    bool page = true;
    for (const auto& [x, y] : points) {
      const uint32_t pixel = screen.Pixel(left + x, top + y);
      seen.insert(pixel);
      page = page && pixel == kProductPageBackground;
    }
    if (page) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the product page never showed";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(seen.count(kFrameGrey), 0u);
}

}  // namespace
}  // namespace vidrelle
