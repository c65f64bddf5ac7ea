// The whole-page capture on the real engine, on a page built the way sites are
// built today, served from a loopback server that answers images late.
#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/webkit_browser_gtk.h"
#include "capture/capture.h"
#include "capture/picture.h"
#include "loopback_server.h"
#include "main_loop_gtk.h"
#include "page_script_gtk.h"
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
constexpr int kPageWidth = 1400;  // wider than the view: two columns
constexpr int kPageHeight = 4200;

using testing::RunUntil;

std::string Svg(const char* fill) {
  return std::string("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>") +
         "<rect width='200' height='100' fill='" + fill + "'/></svg>";
}

std::string Frame(const char* background) {
  return std::string("<!DOCTYPE html><body style='margin: 0; background: ") + background +
         "'></body>";
}

// Everything but the backdrop is a box of one colour at a known place of the
// page; the rest of the page is the backdrop's colour.
const char kPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0 }
body { width: 1400px; height: 4200px; position: relative }
/* An animation that never ends is not waited for. */
@keyframes breathe { from { opacity: 1 } to { opacity: 1 } }
#backdrop { position: fixed; inset: 0; background: rgb(0, 0, 128); z-index: -1;
            animation: breathe 1s infinite }
#side { position: fixed; left: 0; top: 0; bottom: 0; width: 100px; background: rgb(0, 160, 0) }
#topbar { position: fixed; top: 0; right: 0; width: 120px; height: 40px; background: rgb(255, 128, 0) }
#bottombar { position: fixed; bottom: 0; right: 0; width: 120px; height: 40px;
             background: rgb(128, 0, 128) }
#turning { position: absolute; left: 692px; top: 100px; width: 120px; height: 30px;
           background: rgb(0, 128, 128) }
#turning.pinned { position: fixed; top: 60px }
main { margin-left: 120px; width: 540px }
#header { position: sticky; top: 0; height: 50px; background: rgb(200, 0, 0) }
section { height: 1200px }
#heading { position: sticky; top: 0; height: 40px; background: rgb(0, 200, 200) }
img { display: block; width: 200px; height: 100px }
iframe { position: absolute; left: 400px; width: 200px; height: 100px; border: 0 }
#fade { height: 100px; background: rgb(255, 255, 0); opacity: 0; transition: opacity 400ms }
#fade.shown { opacity: 1 }
</style></head><body>
<div id="backdrop"></div><div id="side"></div><div id="topbar"></div><div id="bottombar"></div>
<div id="turning"></div>
<iframe id="lazyframe" loading="lazy" src="/orange.html" style="top: 3000px"></iframe>
<iframe id="scriptedframe" data-src="/pink.html" style="top: 3500px"></iframe>
<main>
<div id="header"></div>
<div style="height: 1450px"></div>
<section><div id="heading"></div></section>
<div style="height: 300px"></div>
<img id="lazy" loading="lazy" src="/blue.svg" alt="">
<div style="height: 400px"></div>
<img id="scripted" data-src="/green.svg" alt="">
<div style="height: 400px"></div>
<div id="fade"></div>
</main>
<script>
// Sources set and blocks shown a while after they come into view.
const observer = new IntersectionObserver(entries => {
  for (const entry of entries) {
    if (!entry.isIntersecting) continue;
    const target = entry.target;
    observer.unobserve(target);
    setTimeout(() => {
      if (target.dataset.src) target.src = target.dataset.src;
      else target.classList.add('shown');
    }, 300);
  }
});
document.querySelectorAll('[data-src], #fade').forEach(e => observer.observe(e));
addEventListener('scroll', () => {
  document.getElementById('turning').classList.toggle('pinned', scrollY > 50);
});
</script>
</body></html>)";

constexpr uint32_t kBackdrop = 0x000080;

struct Box {
  const char* name;
  uint32_t colour;
  int left, top, right, bottom;  // page pixels, right and bottom excluded
};

// Where each element belongs in the picture, once.
const Box kBoxes[] = {
    {"fixed full-height side column", 0x00A000, 0, 0, 100, kViewHeight},
    {"fixed top bar", 0xFF8000, kViewWidth - 120, 0, kViewWidth, 40},
    {"fixed bottom bar", 0x800080, kViewWidth - 120, kPageHeight - 40, kViewWidth, kPageHeight},
    {"bar that turns fixed", 0x008080, kViewWidth - 120, 100, kViewWidth, 130},
    {"sticky header", 0xC80000, 120, 0, 660, 50},
    {"sticky heading", 0x00C8C8, 120, 1500, 660, 1540},
    {"native lazy image", 0x0000FF, 120, 3000, 320, 3100},
    {"script-set image", 0x00FF00, 120, 3500, 320, 3600},
    {"native lazy frame", 0xFFA000, 400, 3000, 600, 3100},
    {"script-set frame", 0xFF0080, 400, 3500, 600, 3600},
    {"fade-in block", 0xFFFF00, 120, 4000, 660, 4100},
};

uint32_t Expected(int x, int y) {
  for (const Box& box : kBoxes) {
    if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) return box.colour;
  }
  return kBackdrop;
}

class CaptureStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gtk::Main::init_gtkmm_internals();
    server_.Put("/page.html", {"text/html; charset=utf-8", kPage, 0});
    server_.Put("/blue.svg", {"image/svg+xml", Svg("rgb(0, 0, 255)"), 200});
    server_.Put("/green.svg", {"image/svg+xml", Svg("rgb(0, 255, 0)"), 150});
    server_.Put("/orange.html", {"text/html", Frame("rgb(255, 160, 0)"), 200});
    server_.Put("/pink.html", {"text/html", Frame("rgb(255, 0, 128)"), 150});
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

  // Runs `body` as an async function in the page's own world and gives the
  // result as text.
  std::string Evaluate(const std::string& body) {
    return testing::RunPageScript(browser_->web_view(), body, testing::ScriptForm::AsyncFunction);
  }

  // What the page shows and how its elements stand, as the page itself sees them.
  std::string PageState() {
    return Evaluate(
        R"(await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));
    return JSON.stringify([...document.querySelectorAll('*')].map(e => {
      const s = getComputedStyle(e);
      return [e.localName, e.id, e.getAttribute('style'), e.getAttribute('loading'),
              s.position, s.translate, s.visibility, s.top, s.bottom];
    })) + ' ' + document.styleSheets.length + ' ' + Object.keys(window).join();)");
  }

  browser::Tile TileAt(int x, int y) {
    auto document = browser_->CurrentDocument();
    RunUntilDone(RunUntilDone(document->AsHtmlDocument())->Window()->ScrollTo(x, y));
    // The page's own scroll handler has run.
    Evaluate(
        "await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));");
    return RunUntilDone(document->View()->Draw(kWidgetWidth, kWidgetHeight, 1));
  }

  // The page scrolled to the middle, where the header sticks and the bars stay
  // pinned: what it shows and how its elements stand.
  struct Look {
    browser::Tile tile;
    std::string state;
  };
  Look LookAtTheMiddle() {
    browser::Tile tile = TileAt(0, 1000);
    return {std::move(tile), PageState()};
  }
  void ExpectSameLook(const Look& before) {
    const Look after = LookAtTheMiddle();
    EXPECT_EQ(after.state, before.state);
    int64_t changed = 0;
    for (int y = 0; y < before.tile.height(); ++y) {
      for (int x = 0; x < before.tile.width(); ++x) {
        changed += before.tile.pixel(x, y) != after.tile.pixel(x, y);
      }
    }
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(after.tile.pixel(2 + 300, 2 + 10), 0xC80000u);  // the header sticks
    EXPECT_EQ(after.tile.pixel(2 + kViewWidth - 60, 2 + kViewHeight - 10), 0x800080u);
    EXPECT_EQ(after.tile.pixel(2 + 50, 2 + 300), 0x00A000u);  // side column
  }

  testing::LoopbackServer server_;
  std::unique_ptr<WebKitBrowser> browser_;
  std::unique_ptr<Gtk::Window> window_;
};

// Under a browser limit shorter than the stage's waits too: its calls have
// their own.
TEST_F(CaptureStageTest, ShowsEachElementOnceAndPutsThePageBack) {
  const Look before = LookAtTheMiddle();
  browser_->SetReplyTimeLimit(testing::kShortReplyLimitMs);

  auto document = browser_->CurrentDocument();
  std::unique_ptr<PageImage> image = RunUntilDone(CapturePage(
      *RunUntilDone(document->AsHtmlDocument()), *document->View(), VerticalScrollBarWidth));
  ASSERT_EQ(image->width(), kPageWidth);
  ASSERT_EQ(image->height(), kPageHeight);

  // Every pixel is its element's or the backdrop's: each element once, at its
  // place, complete, and the backdrop behind every tile.
  struct Misses {
    int64_t count = 0;
    int x = 0, y = 0;
    uint32_t found = 0;
  };
  std::vector<Misses> misses(std::size(kBoxes) + 1);
  for (int y = 0; y < image->height(); ++y) {
    for (int x = 0; x < image->width(); ++x) {
      const uint32_t expected = Expected(x, y);
      const uint32_t found = image->Pixel(x, y);
      if (found == expected) continue;
      // Charged to the element that belongs there, or that shows where it must not.
      size_t kind = std::size(kBoxes);
      for (size_t i = 0; i < std::size(kBoxes); ++i) {
        if (kBoxes[i].colour == expected || kBoxes[i].colour == found) kind = i;
      }
      if (misses[kind].count++ == 0) misses[kind] = {1, x, y, found};
    }
  }
  for (size_t i = 0; i <= std::size(kBoxes); ++i) {
    EXPECT_EQ(misses[i].count, 0) << (i < std::size(kBoxes) ? kBoxes[i].name : "backdrop")
                                  << ": first at (" << misses[i].x << ", " << misses[i].y << ") is "
                                  << std::hex << misses[i].found;
  }

  // Left as the page was: at the top, at the last column's place, with
  // nothing of the capture left in it, and sticking and pinning as before.
  const auto html = RunUntilDone(document->AsHtmlDocument());
  EXPECT_EQ(RunUntilDone(html->Element()->Read(browser::PageMetric::ScrollTop)), 0);
  EXPECT_EQ(RunUntilDone(html->Element()->Read(browser::PageMetric::ScrollLeft)),
            kPageWidth - kViewWidth);
  ExpectSameLook(before);

  // A folder named by VIDRELLE_TEST_PICTURES keeps the picture, to look at.
  if (const char* keep = std::getenv("VIDRELLE_TEST_PICTURES")) {
    WritePicture(std::move(image), std::string(keep) + "/capture_stage.bmp", PictureType::Bitmap);
  }
}

// Where a document fails: at its first reading once the capture has scrolled
// it down `scrolls` times, as a page whose process ends in the middle of a
// capture would; or, given `at_reading`, runs that there once and goes on.
struct Failure {
  int scrolls;
  std::function<void()> at_reading;
  bool Due() const { return scrolls == 0; }
};

class FailingBody : public browser::ScrollingElement {
 public:
  FailingBody(std::shared_ptr<browser::ScrollingElement> inner, Failure& failure)
      : inner_(std::move(inner)), failure_(failure) {}
  Task<int32_t> Read(browser::PageMetric metric) override {
    if (failure_.Due() && !failure_.at_reading) throw browser::BrowserError("Scripted failure");
    if (failure_.Due()) std::exchange(failure_.at_reading, [] {})();
    co_return co_await inner_->Read(metric);
  }

 private:
  std::shared_ptr<browser::ScrollingElement> inner_;
  Failure& failure_;
};

class CountingWindow : public browser::PageWindow {
 public:
  CountingWindow(std::shared_ptr<browser::PageWindow> inner, Failure& failure)
      : inner_(std::move(inner)), failure_(failure) {}
  Task<void> ScrollTo(int32_t x, int32_t y) override {
    if (y > 0 && failure_.scrolls > 0) --failure_.scrolls;
    co_await inner_->ScrollTo(x, y);
  }
  Task<void> ScrollBoxTo(int32_t top) override { co_await inner_->ScrollBoxTo(top); }

 private:
  std::shared_ptr<browser::PageWindow> inner_;
  Failure& failure_;
};

class FailingDocument : public browser::HtmlDocument {
 public:
  FailingDocument(std::shared_ptr<browser::HtmlDocument> inner, Failure failure)
      : inner_(std::move(inner)), failure_(std::move(failure)) {}
  std::shared_ptr<browser::ScrollingElement> Element() override {
    return std::make_shared<FailingBody>(inner_->Element(), failure_);
  }
  std::shared_ptr<browser::PageWindow> Window() override {
    return std::make_shared<CountingWindow>(inner_->Window(), failure_);
  }
  Task<browser::ElementBox> FindElement(std::string selector) override {
    co_return co_await inner_->FindElement(std::move(selector));
  }
  Task<std::optional<browser::ScrollBox>> Box() override { co_return co_await inner_->Box(); }

 private:
  std::shared_ptr<browser::HtmlDocument> inner_;
  Failure failure_;
};

TEST_F(CaptureStageTest, PutsThePageBackWhenTheCaptureFails) {
  const Look before = LookAtTheMiddle();
  auto document = browser_->CurrentDocument();
  // In the third pass, with the page staged and scrolled.
  FailingDocument failing(RunUntilDone(document->AsHtmlDocument()),
                          {.scrolls = 2, .at_reading = nullptr});
  EXPECT_THROW(RunUntilDone(CapturePage(failing, *document->View(), VerticalScrollBarWidth)),
               browser::BrowserError);
  ExpectSameLook(before);
}

// The page's own script holds it past the browser's time limit in the middle of
// the capture: the capture fails as not answering, and the stage is put back
// once the page answers again.
TEST_F(CaptureStageTest, PutsThePageBackOnceAPageThatStoppedAnsweringAnswersAgain) {
  const Look before = LookAtTheMiddle();
  std::vector<bool> answering;
  browser_->OnPageAnswering = [&](bool value) { answering.push_back(value); };
  browser_->SetReplyTimeLimit(testing::kShortReplyLimitMs);
  auto document = browser_->CurrentDocument();
  // The page's script waits on a request answered this late.
  const int busy_ms = testing::kShortReplyLimitMs + 2000;
  server_.Put("/late", {"text/plain", "", busy_ms});
  const std::string hold = testing::WaitForRequest(server_.Url("/late"));
  // In the third pass, with the page staged and scrolled. Sent without waiting,
  // so the page's process runs it before the capture's next call.
  const Failure stall = {.scrolls = 2, .at_reading = [&] {
                           webkit_web_view_evaluate_javascript(browser_->web_view(), hold.c_str(),
                                                               -1, nullptr, nullptr, nullptr,
                                                               nullptr, nullptr);
                         }};
  FailingDocument stalling(RunUntilDone(document->AsHtmlDocument()), stall);
  try {
    RunUntilDone(CapturePage(stalling, *document->View(), VerticalScrollBarWidth));
    ADD_FAILURE() << "the capture went on";
  } catch (const browser::BrowserError& error) {
    EXPECT_EQ(error.kind(), browser::BrowserError::Kind::NoAnswer) << error.what();
  }
  ASSERT_TRUE(RunUntil([&] { return !answering.empty() && answering.back(); }));
  ExpectSameLook(before);
}

}  // namespace
}  // namespace vidrelle::capture
