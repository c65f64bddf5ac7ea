// The whole-page capture on the scripted browser, and the picture button's steps.
#include "capture/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture/save_picture.h"
#include "fake_browser.h"
#include "memory_limit.h"
#include "run_task.h"
#include "temp_folder.h"

namespace vidrelle::capture {
namespace {

using testing::FakeBrowser;
using testing::FakeEngine;
using testing::FakePage;
using testing::PageColour;
using testing::RunNow;

// A page taller than the view and slightly narrower: the engine allows 1921
// pixels of vertical scrolling and none horizontally.
const FakePage kExamplePage = {.scroll_width = 983,
                               .scroll_height = 2500,
                               .offset_width = 1004,
                               .offset_height = 600,
                               .max_left = 0,
                               .max_top = 1921};

struct Capture {
  FakeBrowser browser;
  int bar_calls = 0;
  std::unique_ptr<PageImage> image;

  explicit Capture(const FakePage& page, int bar_width = 17) : browser(page) {
    const std::function<int()> bar = [this, bar_width] {
      ++bar_calls;
      return bar_width;
    };
    image = RunNow(CapturePage(*RunNow(browser.CurrentDocument()->AsHtmlDocument()),
                               *browser.CurrentDocument()->View(), bar));
  }
  FakeEngine& engine() { return *browser.engine; }
};

// Number of image pixels that differ from the page; reports the first one.
int64_t Mismatches(const PageImage& image) {
  int64_t count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.Pixel(x, y) != PageColour(x, y)) {
        if (count == 0) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << image.Pixel(x, y)
                        << " instead of " << PageColour(x, y);
        }
        ++count;
      }
    }
  }
  return count;
}

std::vector<std::pair<int, int>> DrawPositions(const FakeEngine& engine) {
  std::vector<std::pair<int, int>> positions;
  for (const testing::DrawRecord& draw : engine.draws) positions.emplace_back(draw.left, draw.top);
  return positions;
}

// The calls with the page's staging: begun before the first scroll, settled
// after every scroll, ended last.
std::vector<std::string> Staged(const std::vector<std::string>& calls) {
  std::vector<std::string> staged = {"begin"};
  for (const std::string& call : calls) {
    staged.push_back(call);
    if (call.rfind("scroll ", 0) == 0) staged.push_back("settle");
  }
  staged.push_back("end");
  return staged;
}

// What the capture scrolls to and draws, in order, with the staging around it;
// its readings in between are left out.
std::vector<std::string> ScrollsAndDraws(const FakeEngine& engine) {
  std::vector<std::string> calls;
  for (const std::string& call : engine.log) {
    if (call.rfind("get ", 0) != 0) calls.push_back(call);
  }
  return calls;
}

TEST(CapturePageTest, WorkedExampleScrollsAndDrawsAtThePrescribedPlaces) {
  Capture capture(kExamplePage);
  FakeEngine& engine = capture.engine();

  // From the top, six passes down the one column, each drawn where the view
  // really is and followed by a step down from there, which the page clamps at
  // 1921; then the step right, which it clamps to the top left.
  std::vector<std::string> expected = {"scroll 0 0"};
  const int tops[] = {0, 559, 1118, 1677, 1921, 1921};
  const int requested[] = {559, 1118, 1677, 2236, 2480, 2480};
  for (int pass = 0; pass < 6; ++pass) {
    expected.push_back("draw 1004x600 at 0," + std::to_string(tops[pass]));
    expected.push_back("scroll 0 " + std::to_string(requested[pass]));
  }
  expected.push_back("scroll 963 0");
  EXPECT_EQ(ScrollsAndDraws(engine), Staged(expected));

  // The scroll bar's width is asked at every step.
  EXPECT_EQ(capture.bar_calls, 7);
  EXPECT_EQ(engine.left(), 0);
  EXPECT_EQ(engine.top(), 0);

  ASSERT_EQ(capture.image->width(), 983);
  ASSERT_EQ(capture.image->height(), 2500);
  EXPECT_EQ(Mismatches(*capture.image), 0);
}

// Each copy runs from tile pixel (2, 2) to the tile's right and bottom edges,
// frame included: seen where no later tile covers it.
TEST(CapturePageTest, CopiesFromInsideTheFrameToTheTileEdges) {
  FakePage page = {.scroll_width = 1010,
                   .scroll_height = 1157,
                   .offset_width = 1004,
                   .offset_height = 600,
                   .max_left = 0,
                   .max_top = 559};
  Capture capture(page);
  EXPECT_EQ(DrawPositions(capture.engine()),
            (std::vector<std::pair<int, int>>{{0, 0}, {0, 559}, {0, 559}}));
  const PageImage& image = *capture.image;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      uint32_t expected = PageColour(x, y);
      if (x >= 1002) {
        expected = 0xFFFFFF;  // right of every tile
      } else if (x >= 1000 || y >= 1155) {
        expected = testing::kFrameColour;  // the tile's right and bottom frame
      }
      ASSERT_EQ(image.Pixel(x, y), expected) << x << "," << y;
    }
  }
}

struct PrescribedCase {
  const char* name;
  FakePage page;
  std::vector<std::pair<int, int>> draws;  // (left, top) of each rendering
};

class PrescribedPassesTest : public ::testing::TestWithParam<PrescribedCase> {};

TEST_P(PrescribedPassesTest, RendersAtThePrescribedPositionsAndCoversThePage) {
  Capture capture(GetParam().page);
  EXPECT_EQ(DrawPositions(capture.engine()), GetParam().draws);
  EXPECT_EQ(Mismatches(*capture.image), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PrescribedPassesTest,
    ::testing::Values(
        PrescribedCase{"WorkedExample",
                       kExamplePage,
                       {{0, 0}, {0, 559}, {0, 1118}, {0, 1677}, {0, 1921}, {0, 1921}}},
        // Shorter than offsetHeight - 20: both passes at the top.
        PrescribedCase{
            "SmallPage",
            {.scroll_width = 983, .scroll_height = 400, .offset_width = 1004, .offset_height = 600},
            {{0, 0}, {0, 0}}},
        // Wider than offsetWidth - 20 with nothing to scroll: the count asks for
        // a second column at x = 0, which would only repeat the first.
        PrescribedCase{"WideWithoutHorizontalRange",
                       {.scroll_width = 990,
                        .scroll_height = 1000,
                        .offset_width = 1004,
                        .offset_height = 600,
                        .max_left = 0},
                       {{0, 0}, {0, 404}, {0, 404}}},
        // Two columns that scroll, with scroll bars in the view.
        PrescribedCase{"TwoColumns",
                       {.scroll_width = 1500,
                        .scroll_height = 500,
                        .offset_width = 1004,
                        .offset_height = 600,
                        .scroll_bar = 17},
                       {{0, 0}, {0, 0}, {500, 0}, {500, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MendedCase {
  const char* name;
  FakePage page;
  int bar_width;
};

class WholePageTest : public ::testing::TestWithParam<MendedCase> {};

// Pages and views where the counted passes alone leave parts of the page out.
TEST_P(WholePageTest, EveryPixelComesFromThePage) {
  const FakePage& page = GetParam().page;
  Capture capture(page, GetParam().bar_width);
  const FakeEngine& engine = capture.engine();
  ASSERT_EQ(capture.image->width(), page.scroll_width);
  ASSERT_EQ(capture.image->height(), page.scroll_height);
  EXPECT_EQ(Mismatches(*capture.image), 0);
  // The bottom right corner was rendered, and nothing was rendered twice
  // there beyond the one pass that finds the view does not move any more.
  ASSERT_FALSE(engine.draws.empty());
  EXPECT_EQ(engine.draws.back().left, engine.MaxLeft());
  EXPECT_EQ(engine.draws.back().top, engine.MaxTop());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WholePageTest,
    ::testing::Values(
        // Taller than offsetHeight^2 / 21.
        MendedCase{"TallPage",
                   {.scroll_width = 283,
                    .scroll_height = 8000,
                    .offset_width = 304,
                    .offset_height = 300,
                    .scroll_bar = 17},
                   17},
        MendedCase{"TallPageNoBars",
                   {.scroll_width = 1000,
                    .scroll_height = 8000,
                    .offset_width = 1004,
                    .offset_height = 300},
                   17},
        MendedCase{"ThreeViewsWide",
                   {.scroll_width = 1200,
                    .scroll_height = 500,
                    .offset_width = 400,
                    .offset_height = 300,
                    .scroll_bar = 17},
                   17},
        // Wider than offsetWidth^2 / 21.
        MendedCase{"VeryWide",
                   {.scroll_width = 4000,
                    .scroll_height = 300,
                    .offset_width = 200,
                    .offset_height = 150,
                    .scroll_bar = 17},
                   17},
        MendedCase{"TallAndWide",
                   {.scroll_width = 3000,
                    .scroll_height = 3000,
                    .offset_width = 150,
                    .offset_height = 160,
                    .scroll_bar = 17},
                   17},
        // Divisor zero.
        MendedCase{
            "View20",
            {.scroll_width = 150, .scroll_height = 230, .offset_width = 20, .offset_height = 20},
            17},
        // Negative divisor and steps.
        MendedCase{
            "View12",
            {.scroll_width = 97, .scroll_height = 61, .offset_width = 12, .offset_height = 12},
            17},
        MendedCase{
            "Width12",
            {.scroll_width = 50, .scroll_height = 1500, .offset_width = 12, .offset_height = 600},
            17},
        // Divisor 1: many counted passes, each stepping by the view.
        MendedCase{
            "View21",
            {.scroll_width = 60, .scroll_height = 70, .offset_width = 21, .offset_height = 21},
            17},
        // Steps of one pixel.
        MendedCase{
            "View42",
            {.scroll_width = 100, .scroll_height = 90, .offset_width = 42, .offset_height = 42},
            17},
        // A scroll bar wider than the view.
        MendedCase{
            "WideBar",
            {.scroll_width = 300, .scroll_height = 400, .offset_width = 100, .offset_height = 100},
            200}),
    [](const auto& info) { return std::string(info.param.name); });

// Views too small for the overlapping step move by their area inside the frame.
TEST(CapturePageTest, TinyViewsStepByTheirViewArea) {
  Capture capture(
      {.scroll_width = 150, .scroll_height = 230, .offset_width = 20, .offset_height = 20});
  std::set<int> lefts, tops;
  for (const testing::DrawRecord& draw : capture.engine().draws) {
    lefts.insert(draw.left);
    tops.insert(draw.top);
  }
  std::set<int> expected_lefts = {134}, expected_tops = {214};  // the largest positions
  for (int left = 0; left < 134; left += 16) expected_lefts.insert(left);
  for (int top = 0; top < 214; top += 16) expected_tops.insert(top);
  EXPECT_EQ(lefts, expected_lefts);
  EXPECT_EQ(tops, expected_tops);
}

// A view of 21 counts one column per pixel of the page; repeats and one-pixel
// steps would render thousands of tiles. Each place is rendered about once.
TEST(CapturePageTest, TinyViewsRenderEachPlaceAboutOnce) {
  Capture capture(
      {.scroll_width = 1000, .scroll_height = 560, .offset_width = 21, .offset_height = 600});
  EXPECT_EQ(Mismatches(*capture.image), 0);
  const int columns = (1000 - 17 + 16) / 17 + 1;  // steps of 17 to the largest position
  EXPECT_LE(capture.engine().draws.size(), size_t(2 * columns + 2));
}

// Every scroll makes the page taller, so the view is never stopped by its end:
// the picture's height bounds the passes.
TEST(CapturePageTest, EndsOnAPageThatKeepsGrowing) {
  FakePage page = {.scroll_width = 283,
                   .scroll_height = 8000,
                   .offset_width = 304,
                   .offset_height = 300,
                   .scroll_bar = 17,
                   .grow_per_scroll = 1000};
  Capture capture(page);
  // Measured after the first scroll.
  ASSERT_EQ(capture.image->height(), 9000);
  EXPECT_EQ(Mismatches(*capture.image), 0);
  for (const testing::DrawRecord& draw : capture.engine().draws) EXPECT_LT(draw.top, 9000);
}

// A bar pinned to the view shows in a rendering unless the page was staged and
// has settled since the last scroll: every rendering must come after both.
TEST(CapturePageTest, RendersOnlyStagedAndSettledViews) {
  for (FakePage page : {kExamplePage, FakePage{.scroll_width = 1200,
                                      .scroll_height = 500,
                                      .offset_width = 400,
                                      .offset_height = 300,
                                      .scroll_bar = 17}}) {
    page.pinned_height = 40;
    Capture capture(page);
    EXPECT_EQ(Mismatches(*capture.image), 0);
    const std::vector<std::string>& log = capture.engine().log;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "begin");
    EXPECT_EQ(log.back(), "end");
    EXPECT_EQ(std::count(log.begin(), log.end(), "begin"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "end"), 1);
    EXPECT_FALSE(capture.engine().staged());
  }
}

// The page is put back however the capture ends, its staging included.
TEST(CapturePageTest, PutsThePageBackAfterAFailure) {
  FakePage page = kExamplePage;
  page.pinned_height = 40;
  for (int failing : {0, 1, 8, 30}) {
    SCOPED_TRACE(failing);
    FakeBrowser browser(page);
    browser.engine->fail_on_reading = failing;
    browser.engine->begin_fails = failing == 0;
    EXPECT_THROW(RunNow(CapturePage(*RunNow(browser.CurrentDocument()->AsHtmlDocument()),
                                    *browser.CurrentDocument()->View(), [] { return 17; })),
                 browser::BrowserError);
    EXPECT_FALSE(browser.engine->staged());
    EXPECT_EQ(browser.engine->log.back(), "end");
  }
}

// However small the view, the renderings stay within the page's extent over
// the step, plus the first place and the one clamped to the end, each way.
TEST(CapturePageTest, RenderingsAreBounded) {
  const struct {
    FakePage page;
    int64_t most;
  } cases[] = {
      // A 12-pixel view (8 inside its frame) steps by 8.
      {{.scroll_width = 1000, .scroll_height = 1000, .offset_width = 12, .offset_height = 12},
       (125 + 1) * (125 + 1)},
      // A page that grows at every scroll: the extent read at the start, after
      // the scroll to the top, 1500 high, bounds it. Steps of 163 and 159.
      {{.scroll_width = 200,
        .scroll_height = 1000,
        .offset_width = 204,
        .offset_height = 200,
        .grow_per_scroll = 500},
       (2 + 1) * (10 + 1)},
  };
  for (const auto& c : cases) {
    int64_t told_most = -1;
    int64_t calls = 0;
    FakeBrowser browser(c.page);
    const PassCallback on_pass = [&](int64_t done, int64_t most) {
      EXPECT_EQ(done, calls++);
      if (most != 0) told_most = most;
      return true;
    };
    RunNow(CapturePage(
        *RunNow(browser.CurrentDocument()->AsHtmlDocument()), *browser.CurrentDocument()->View(),
        [] { return 17; }, nullptr, on_pass));
    EXPECT_EQ(told_most, c.most);
    EXPECT_EQ(int64_t(browser.engine->draws.size()), calls);
    EXPECT_LE(calls, c.most);
  }
}

// One element's box, rounded outward and clipped to the page, from renderings
// that each show part of it; none is made when there is nothing to show.
TEST(CapturePageTest, ElementBoxFromTheRenderingsThatShowIt) {
  using Found = browser::ElementBox::Found;
  const struct {
    browser::ElementBox box;
    int left, top, width, height;  // the picture's place on the page
    std::optional<SaveError::Kind> error;
  } cases[] = {
      {{Found::Yes, 100.5, 3000.2, 400.7, 4000}, 100, 3000, 301, 1000, {}},
      {{Found::Yes, 0, 9800, 983, 10000}, 0, 9800, 983, 200, {}},  // below the last scroll
      {{Found::Yes, -50, -5, 20, 30}, 0, 0, 20, 30, {}},
      {{Found::Yes, 900, 20, 2000, 12000}, 900, 20, 83, 9980, {}},
      {{Found::None}, 0, 0, 0, 0, SaveError::Kind::NoElement},
      {{Found::BadSelector}, 0, 0, 0, 0, SaveError::Kind::BadSelector},
      {{Found::Yes, 10, 10, 10, 50}, 0, 0, 0, 0, SaveError::Kind::EmptyElement},
      {{Found::Yes, 10, 10500, 50, 10600}, 0, 0, 0, 0, SaveError::Kind::EmptyElement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.box.left << "," << c.box.top);
    FakeBrowser browser({.scroll_width = 983,
                         .scroll_height = 10000,
                         .offset_width = 1004,
                         .offset_height = 600,
                         .max_left = 0});
    browser.engine->element = c.box;
    std::unique_ptr<PageImage> image;
    try {
      image = RunNow(CapturePage(*RunNow(browser.CurrentDocument()->AsHtmlDocument()),
                                 *browser.CurrentDocument()->View(), [] { return 17; }, nullptr, {},
                                 {.selector = "#x"}));
      EXPECT_FALSE(c.error);
    } catch (const SaveError& e) {
      ASSERT_TRUE(c.error) << e.what();
      EXPECT_EQ(e.kind, *c.error);
      EXPECT_EQ(e.reason, "#x");
    }
    const FakeEngine& engine = *browser.engine;
    EXPECT_FALSE(engine.staged());
    if (c.error) {
      EXPECT_TRUE(engine.draws.empty());
      continue;
    }
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), c.width);
    ASSERT_EQ(image->height(), c.height);
    int64_t bad = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        if (image->Pixel(x, y) != PageColour(c.left + x, c.top + y) && bad++ == 0) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
      }
    }
    EXPECT_EQ(bad, 0);
    ASSERT_FALSE(engine.draws.empty());
    for (const testing::DrawRecord& draw : engine.draws) {
      EXPECT_GT(draw.top + 596, c.top) << draw.top;
      EXPECT_LT(draw.top, c.top + c.height) << draw.top;
    }
  }
}

// Stopped before any pass, the capture renders no more, leaves the view at the
// top of the page after the step right, and raises a cancel.
TEST(CapturePageTest, StopsWhenTheCallerSays) {
  for (int64_t stop_at : {0, 1, 5, 11}) {
    SCOPED_TRACE(stop_at);
    FakeBrowser browser({.scroll_width = 1500,
                         .scroll_height = 3000,
                         .offset_width = 504,
                         .offset_height = 500,
                         .scroll_bar = 17});
    const PassCallback on_pass = [&](int64_t done, int64_t) { return done < stop_at; };
    try {
      RunNow(CapturePage(
          *RunNow(browser.CurrentDocument()->AsHtmlDocument()), *browser.CurrentDocument()->View(),
          [] { return 17; }, nullptr, on_pass));
      ADD_FAILURE() << "not stopped";
    } catch (const SaveError& e) {
      EXPECT_EQ(e.kind, SaveError::Kind::Cancelled);
    }
    const FakeEngine& engine = *browser.engine;
    EXPECT_EQ(int64_t(engine.draws.size()), stop_at);
    EXPECT_EQ(engine.top(), 0);
    ASSERT_FALSE(engine.scroll_requests.empty());
    EXPECT_EQ(engine.scroll_requests.back().second, 0);
    EXPECT_FALSE(engine.staged());  // and the page put back
  }
}

TEST(CapturePageTest, NegativePageSizeFails) {
  FakeBrowser browser(
      {.scroll_width = -1, .scroll_height = 100, .offset_width = 100, .offset_height = 100});
  EXPECT_THROW(RunNow(CapturePage(*RunNow(browser.CurrentDocument()->AsHtmlDocument()),
                                  *browser.CurrentDocument()->View(), [] { return 17; })),
               std::invalid_argument);
}

// --- The picture button ---

// ---- Pages whose content scrolls in a box ----

// The picture of a page whose content scrolls in a box, laid out in full (see
// FakePage): the page's colours, but beside the box below its first screen.
uint32_t BoxPageColour(const FakePage& page, int x, int y) {
  const bool beside = x < page.box_left || x >= page.box_left + page.box_width;
  if (beside && y >= page.box_top + page.box_height && y < page.box_top + page.box_content) {
    return testing::kBackgroundColour;
  }
  return PageColour(x, y);
}

// A header, a side menu, the box, and a bar below it, one view tall.
const FakePage kShellPage = {.scroll_width = 1000,
                             .scroll_height = 596,
                             .offset_width = 1004,
                             .offset_height = 600,
                             .box_left = 200,
                             .box_top = 80,
                             .box_width = 800,
                             .box_height = 500,
                             .box_content = 5000};

struct BoxCase {
  const char* name;
  FakePage page;
};

class BoxPageTest : public ::testing::TestWithParam<BoxCase> {};

// What is above the box once, its content whole, what is below it once, and
// beside it the box's first screen; the box's passes counted in the progress.
TEST_P(BoxPageTest, TheBoxIsLaidOutInFull) {
  const FakePage& page = GetParam().page;
  FakeBrowser browser(page);
  std::vector<std::pair<int64_t, int64_t>> progress;
  const PassCallback on_pass = [&](int64_t done, int64_t most) {
    progress.emplace_back(done, most);
    return true;
  };
  const std::unique_ptr<PageImage> image = RunNow(CapturePage(
      *RunNow(browser.CurrentDocument()->AsHtmlDocument()), *browser.CurrentDocument()->View(),
      [] { return 17; }, nullptr, on_pass));
  const FakeEngine& engine = *browser.engine;
  ASSERT_EQ(image->width(), page.scroll_width);
  ASSERT_EQ(image->height(), page.scroll_height + page.box_content - page.box_height);
  int64_t bad = 0;
  for (int y = 0; y < image->height(); ++y) {
    for (int x = 0; x < image->width(); ++x) {
      if (image->Pixel(x, y) != BoxPageColour(page, x, y) && bad++ == 0) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << image->Pixel(x, y)
                      << " instead of " << BoxPageColour(page, x, y);
      }
    }
  }
  EXPECT_EQ(bad, 0);

  // The box at every place once, at the box's steps, the document at its own.
  const int box_step = page.box_height - 17 - 20;
  const int document_range = engine.MaxTop();
  const size_t most_draws =
      size_t((engine.BoxRange() + box_step - 1) / box_step + (document_range + 558) / 559 + 2);
  EXPECT_LE(engine.draws.size(), most_draws);
  EXPECT_EQ(engine.draws.back().top, document_range);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first + 1, int64_t(engine.draws.size()));
  for (const auto& [done, most] : progress) EXPECT_LT(done, most);
  EXPECT_FALSE(engine.staged());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BoxPageTest,
    ::testing::Values(BoxCase{"Shell", kShellPage},
                      // The document scrolls a little too: what is below the box comes later.
                      BoxCase{"DocumentScrollsALittle",
                              {.scroll_width = 1000,
                               .scroll_height = 676,
                               .offset_width = 1004,
                               .offset_height = 600,
                               .box_left = 0,
                               .box_top = 80,
                               .box_width = 900,
                               .box_height = 500,
                               .box_content = 3000}},
                      // The box shows whole only with the document scrolled down to it.
                      BoxCase{"BoxBelowTheFirstView",
                              {.scroll_width = 1000,
                               .scroll_height = 1000,
                               .offset_width = 1004,
                               .offset_height = 600,
                               .box_left = 100,
                               .box_top = 300,
                               .box_width = 900,
                               .box_height = 550,
                               .box_content = 4000}},
                      // The whole view, a few pixels of overflow.
                      BoxCase{"WholeViewLittleOverflow",
                              {.scroll_width = 1000,
                               .scroll_height = 596,
                               .offset_width = 1004,
                               .offset_height = 600,
                               .box_left = 0,
                               .box_top = 0,
                               .box_width = 1000,
                               .box_height = 596,
                               .box_content = 606}}),
    [](const auto& info) { return std::string(info.param.name); });

// An element in a page that scrolls in a box: the part of the page laid out in
// full that it covers, from the renderings that show it.
TEST(CapturePageTest, ElementOfABoxPage) {
  using Found = browser::ElementBox::Found;
  const FakePage& page = kShellPage;
  const struct {
    browser::ElementBox box;
    int first_box_top;  // where the box is at the first rendering
  } cases[] = {
      {{Found::Yes, 200, 80, 1000, 5080}, 0},      // the box: its whole content
      {{Found::Yes, 250, 2000, 900, 2600}, 1920},  // inside it
      {{Found::Yes, 0, 5080, 1000, 5096}, 4500},   // the bar below it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box.top);
    FakeBrowser browser(page);
    browser.engine->element = c.box;
    const std::unique_ptr<PageImage> image = RunNow(CapturePage(
        *RunNow(browser.CurrentDocument()->AsHtmlDocument()), *browser.CurrentDocument()->View(),
        [] { return 17; }, nullptr, {}, {.selector = "#x"}));
    const int left = int(c.box.left), top = int(c.box.top);
    ASSERT_EQ(image->width(), int(c.box.right) - left);
    ASSERT_EQ(image->height(), int(c.box.bottom) - top);
    int64_t bad = 0;
    for (int y = 0; y < image->height(); ++y) {
      for (int x = 0; x < image->width(); ++x) {
        if (image->Pixel(x, y) != BoxPageColour(page, left + x, top + y) && bad++ == 0) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
      }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(browser.engine->begin_selector, "#x");
    const std::vector<std::string>& log = browser.engine->log;
    const auto first_draw = std::find_if(
        log.begin(), log.end(), [](const std::string& call) { return call.rfind("draw", 0) == 0; });
    ASSERT_NE(first_draw, log.end());
    EXPECT_EQ(*first_draw, "draw 1004x600 at 0,0 box " + std::to_string(c.first_box_top));
  }
}

class SaveDocumentPictureTest : public ::testing::Test, protected testing::TempFolder {
 protected:
  SaveDocumentPictureTest() : TempFolder("capture_test.") {}

  static bool HasScroll(const FakeEngine& engine) { return !engine.scroll_requests.empty(); }

  static constexpr FakePage kPage = {.scroll_width = 300,
                                     .scroll_height = 700,
                                     .offset_width = 204,
                                     .offset_height = 200,
                                     .scroll_bar = 17};
  const std::string path_ = Join("page.jpg");
  std::function<int()> bar_ = [] { return 17; };
};

TEST_F(SaveDocumentPictureTest, WritesTheWholePageAsBitmap) {
  FakeBrowser browser(kPage);
  ASSERT_TRUE(RunNow(SaveDocumentPicture(browser, path_, PictureType::Bitmap, bar_)));
  const std::string bytes = ReadFile(path_);
  const size_t row_bytes = (300 * 3 + 3) / 4 * 4;
  ASSERT_EQ(bytes.size(), 54 + row_bytes * 700);
  // Bottom-up rows: page row y is file row 699 - y.
  for (int y : {0, 350, 699}) {
    for (int x : {0, 150, 299}) {
      const uint8_t* p =
          reinterpret_cast<const uint8_t*>(bytes.data()) + 54 + (699 - y) * row_bytes + x * 3;
      EXPECT_EQ(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], PageColour(x, y))
          << x << "," << y;
    }
  }
}

TEST_F(SaveDocumentPictureTest, WritesJpeg) {
  FakeBrowser browser(kPage);
  ASSERT_TRUE(RunNow(SaveDocumentPicture(browser, path_, PictureType::Jpeg, bar_)));
  const std::string bytes = ReadFile(path_);
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
}

// A reading that fails at any point, even the very last, writes nothing and
// keeps whatever file was there.
TEST_F(SaveDocumentPictureTest, FailedReadingWritesNothing) {
  int total = 0;
  {
    FakeBrowser browser(kPage);
    ASSERT_TRUE(RunNow(SaveDocumentPicture(browser, Join("probe.bmp"), PictureType::Bitmap, bar_)));
    total = browser.engine->readings;
    std::filesystem::remove(Join("probe.bmp"));
  }
  for (PictureType type : {PictureType::Bitmap, PictureType::Jpeg}) {
    for (int failing : {1, 2, 5, 9, total / 2, total - 1, total}) {
      for (bool old_file : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "reading " << failing << " of " << total << (old_file ? ", old file" : ""));
        std::filesystem::remove(path_);
        if (old_file) WriteFile(path_, "old picture");
        FakeBrowser browser(kPage);
        browser.engine->fail_on_reading = failing;
        EXPECT_THROW(RunNow(SaveDocumentPicture(browser, path_, type, bar_)), SaveError);
        EXPECT_EQ(browser.engine->readings, failing);
        if (old_file) {
          EXPECT_EQ(ReadFile(path_), "old picture");
          EXPECT_EQ(Entries(), std::set<std::string>{"page.jpg"});
        } else {
          EXPECT_TRUE(Entries().empty());
        }
      }
    }
  }
}

TEST_F(SaveDocumentPictureTest, NoDocumentDoesNothing) {
  FakeBrowser browser(kPage);
  browser.engine->has_document = false;
  EXPECT_FALSE(RunNow(SaveDocumentPicture(browser, path_, PictureType::Bitmap, bar_)));
  EXPECT_TRUE(browser.engine->log.empty());
  EXPECT_TRUE(Entries().empty());
}

TEST_F(SaveDocumentPictureTest, NonHtmlDocumentRaises) {
  FakeBrowser browser(kPage);
  browser.engine->html_cast_fails = true;
  try {
    RunNow(SaveDocumentPicture(browser, path_, PictureType::Bitmap, bar_));
    ADD_FAILURE() << "no exception";
  } catch (const browser::BrowserError& e) {
    EXPECT_STREQ(e.what(), "Interface not supported");
  }
  EXPECT_TRUE(browser.engine->log.empty());
  EXPECT_TRUE(Entries().empty());
}

TEST_F(SaveDocumentPictureTest, NoViewObjectDoesNothing) {
  FakeBrowser browser(kPage);
  browser.engine->has_view = false;
  EXPECT_FALSE(RunNow(SaveDocumentPicture(browser, path_, PictureType::Jpeg, bar_)));
  EXPECT_FALSE(HasScroll(*browser.engine));
  EXPECT_TRUE(browser.engine->log.empty());
  EXPECT_TRUE(Entries().empty());
}

TEST_F(SaveDocumentPictureTest, UnwritableFolderRaisesItsKind) {
  FakeBrowser browser(kPage);
  try {
    RunNow(SaveDocumentPicture(browser, Join("missing/page.bmp"), PictureType::Bitmap, bar_));
    ADD_FAILURE() << "no error";
  } catch (const SaveError& e) {
    EXPECT_EQ(e.kind, SaveError::Kind::FolderNotWritable);
    EXPECT_EQ(e.folder, Join("missing"));
  }
  EXPECT_TRUE(Entries().empty());
}

// JPEG's side limit is met before the file is touched; a bitmap has none.
TEST_F(SaveDocumentPictureTest, PageTooTallForJpeg) {
  const FakePage tall = {.scroll_width = 10,
                         .scroll_height = 65501,
                         .offset_width = 304,
                         .offset_height = 3000,
                         .scroll_bar = 17};
  WriteFile(path_, "old picture");
  FakeBrowser browser(tall);
  try {
    RunNow(SaveDocumentPicture(browser, path_, PictureType::Jpeg, bar_));
    ADD_FAILURE() << "no error";
  } catch (const SaveError& e) {
    EXPECT_EQ(e.kind, SaveError::Kind::TooLargeForJpeg);
    EXPECT_EQ(e.width, 10);
    EXPECT_EQ(e.height, 65501);
  }
  EXPECT_EQ(ReadFile(path_), "old picture");
  FakeBrowser again(tall);
  EXPECT_TRUE(RunNow(SaveDocumentPicture(again, path_, PictureType::Bitmap, bar_)));
}

// A picture the system cannot give the memory for, or the type cannot hold, is
// refused before it is made: nothing is rendered, the page's staging ends and
// the old file stays. With the memory there, the same page is saved.
TEST_F(SaveDocumentPictureTest, PicturesThatDoNotFitAreRefusedBeforeAnyRendering) {
  constexpr uint64_t kMB = 1 << 20;
  const FakePage tall = {.scroll_width = 1000,
                         .scroll_height = 5000,
                         .offset_width = 1004,
                         .offset_height = 600,
                         .scroll_bar = 17};
  // 4.8 GB: more than a bitmap file's size field holds.
  const FakePage huge = {.scroll_width = 40000,
                         .scroll_height = 40000,
                         .offset_width = 1004,
                         .offset_height = 600,
                         .scroll_bar = 17};
  const struct {
    const char* name;
    FakePage page;
    PictureType type;
    uint64_t memory;
    SaveError::Kind kind;
  } cases[] = {
      {"png, memory short", tall, PictureType::Png, 14 * kMB, SaveError::Kind::OutOfMemory},
      {"jpeg, memory short", tall, PictureType::Jpeg, 14 * kMB, SaveError::Kind::OutOfMemory},
      {"bitmap, memory short", tall, PictureType::Bitmap, 0, SaveError::Kind::OutOfMemory},
      {"bitmap over 4 GB", huge, PictureType::Bitmap, 1024 * kMB, SaveError::Kind::TooLargeForBmp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MemoryLimit limit(c.memory);
    WriteFile(path_, "old picture");
    FakeBrowser browser(c.page);
    try {
      RunNow(SaveDocumentPicture(browser, path_, c.type, bar_));
      ADD_FAILURE() << "no error";
    } catch (const SaveError& e) {
      EXPECT_EQ(e.kind, c.kind);
      EXPECT_EQ(e.width, c.page.scroll_width);
      EXPECT_EQ(e.height, c.page.scroll_height);
    }
    EXPECT_TRUE(browser.engine->draws.empty());
    EXPECT_EQ(browser.engine->log.back(), "end");
    EXPECT_EQ(ReadFile(path_), "old picture");
    EXPECT_EQ(Entries(), std::set<std::string>{"page.jpg"});
  }
  testing::MemoryLimit enough(16 * kMB);  // the picture takes 15 MB
  FakeBrowser browser(tall);
  ASSERT_TRUE(RunNow(SaveDocumentPicture(browser, path_, PictureType::Png, bar_)));
  EXPECT_NE(ReadFile(path_), "old picture");
}

// A page image larger than memory can hold names the page's size.
TEST_F(SaveDocumentPictureTest, PageTooLargeForMemory) {
  FakeBrowser browser({.scroll_width = 2000000000,
                       .scroll_height = 2000000000,
                       .offset_width = 304,
                       .offset_height = 300});
  try {
    RunNow(SaveDocumentPicture(browser, path_, PictureType::Png, bar_));
    ADD_FAILURE() << "no error";
  } catch (const SaveError& e) {
    EXPECT_EQ(e.kind, SaveError::Kind::OutOfMemory);
    EXPECT_EQ(e.width, 2000000000);
    EXPECT_EQ(e.height, 2000000000);
  }
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
}  // namespace vidrelle::capture
