// Pages that cannot be opened, in the real engine: the view shows the
// program's own page in Chinese, naming the address and the reason, under the
// failing address, so that Refresh and Back act as in a browser.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "browser/notice_pages_gtk.h"
#include "browser/page_load_gtk.h"
#include "browser/webkit_browser_gtk.h"
#include "loopback_server.h"
#include "main_loop_gtk.h"
#include "run_task.h"
#include "temp_folder.h"

namespace vidrelle {
namespace {

using vidrelle::testing::RunUntilDone;

using browser::WebKitBrowser;
using testing::LoopbackServer;
using testing::RunUntil;
using testing::RunUntilIdle;

constexpr char kRefresh[] = "检查地址后点“刷新”重新载入，或者打开别的网址。";

// A loopback port that nobody listens on: taken, then given back.
int ClosedPort() {
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(taken, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(taken);
    return 0;
  }
  close(taken);
  return ntohs(address.sin_port);
}

class ErrorPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_ = std::make_unique<WebKitBrowser>();
    browser_->widget().set_size_request(800, 600);
    window_.add(browser_->widget());
    window_.show_all();
    view_ = browser_->web_view();
  }
  void TearDown() override {
    window_.remove();
    browser_.reset();
  }

  // Runs `start` and waits until the view shows `address`, loaded.
  ::testing::AssertionResult Shows(const std::string& address, const std::function<void()>& start) {
    start();
    if (!RunUntil([&] {
          const char* uri = webkit_web_view_get_uri(view_);
          return uri && address == uri && !webkit_web_view_is_loading(view_) && Text() != "(none)";
        })) {
      const char* uri = webkit_web_view_get_uri(view_);
      return ::testing::AssertionFailure() << address << " not shown; shows " << (uri ? uri : "");
    }
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult Opens(const std::string& address) {
    return Shows(address, [&] { browser_->Navigate(address); });
  }

  // The shown document's text, read through the browser layer.
  std::string Text() {
    try {
      browser::JSValuePtr value = RunUntilDone(browser_->RunPageScript(
          "return document.body ? document.body.innerText : '(none)';", "test:///read-text", 0));
      browser::GCharPtr text(jsc_value_to_string(value.get()));
      return text.get();
    } catch (const browser::BrowserError& e) {
      return std::string("error: ") + e.what();
    }
  }

  std::string ErrorText(const std::string& address, const std::string& reason) {
    return "无法打开网页\n\n地址：" + address + "\n\n原因：" + reason + "\n\n" + kRefresh;
  }

  Gtk::Window window_;
  std::unique_ptr<WebKitBrowser> browser_;
  WebKitWebView* view_ = nullptr;
  testing::TempFolder temp_{"vidrelle-error-page-"};
};

TEST_F(ErrorPageTest, FailuresShowTheAddressAndTheReasonInChinese) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  const struct {
    std::string address;
    std::string reason;
  } cases[] = {
      {"file://" + temp_.path() + "/missing.html", "找不到这个文件或网页"},
      {closed, "服务器拒绝了连接"},
      {"http://no-such-host.invalid/", "找不到服务器"},
      {"http://127.0.0.1:6000/", "浏览器不连接这个端口"},
      {"http://127.0.0.1:25/", "浏览器不连接这个端口"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Opens(c.address));
    EXPECT_EQ(Text(), ErrorText(c.address, c.reason)) << c.address;
    EXPECT_EQ(browser_->CurrentAddress(), c.address);
  }
}

// The error page stands under the failing address: Refresh loads that address
// again, and Back and Forward step over it as over any page.
TEST_F(ErrorPageTest, RefreshAndHistoryActOnTheFailingAddress) {
  const std::string first = "file://" + temp_.Join("first.html");
  testing::TempFolder::WriteFile(temp_.Join("first.html"), "<p>First page</p>");
  const std::string later = "file://" + temp_.Join("later.html");
  const std::string blocked = "http://127.0.0.1:6000/";
  ASSERT_TRUE(Opens(first));
  ASSERT_TRUE(Opens(later));
  EXPECT_EQ(Text(), ErrorText(later, "找不到这个文件或网页"));
  ASSERT_TRUE(Opens(blocked));
  EXPECT_EQ(Text(), ErrorText(blocked, "浏览器不连接这个端口"));

  ASSERT_TRUE(Shows(later, [&] { browser_->GoBack(); }));
  EXPECT_EQ(Text(), ErrorText(later, "找不到这个文件或网页"));
  ASSERT_TRUE(Shows(first, [&] { browser_->GoBack(); }));
  EXPECT_EQ(Text(), "First page");
  ASSERT_TRUE(Shows(later, [&] { browser_->GoForward(); }));
  testing::TempFolder::WriteFile(temp_.Join("later.html"), "<p>Later page</p>");
  ASSERT_TRUE(Shows(later, [&] { browser_->Refresh(); }));
  EXPECT_TRUE(RunUntil([&] { return Text() == "Later page"; })) << Text();
  ASSERT_TRUE(Shows(blocked, [&] { browser_->GoForward(); }));
  EXPECT_EQ(Text(), ErrorText(blocked, "浏览器不连接这个端口"));
}

// The address and the engine's words are shown as text, whatever they hold.
TEST_F(ErrorPageTest, AddressAndReasonStayText) {
  const std::string address = "http://x/<script>document.title='run'</script>{{reason}}";
  const std::string reason = "<img src=x onerror=\"document.title='run'\"> & {{address}}";
  const std::string html = browser::ErrorPageHtml(address, reason);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  webkit_web_view_load_alternate_html(view_, html.c_str(), "http://127.0.0.1:1/", nullptr);
  ASSERT_TRUE(RunUntil([&] { return Text() != "(none)" && !webkit_web_view_is_loading(view_); }));
  EXPECT_EQ(Text(), ErrorText(address, reason));
  browser::JSValuePtr title = RunUntilDone(browser_->RunPageScript(
      "return document.title + ' ' + document.querySelectorAll('script, img').length;",
      "test:///read-title", 0));
  browser::GCharPtr text(jsc_value_to_string(title.get()));
  EXPECT_STREQ(text.get(), "无法打开网页 0");
}

// The command line's load reports the failure itself; no error page takes the
// failed page's place, to be captured as if it had loaded.
TEST_F(ErrorPageTest, ALoadForTheCommandLineStillFails) {
  const struct {
    std::string address;
    std::string reason;
  } cases[] = {
      {"file://" + temp_.Join("missing.html"), "找不到这个文件或网页"},
      {"http://127.0.0.1:6000/", "浏览器不打开这个地址"},
  };
  for (const auto& c : cases) {
    const browser::PageLoad load = RunUntilDone(browser::LoadPage(*browser_, c.address, 20000));
    EXPECT_EQ(load.outcome, browser::PageLoad::Outcome::Failed) << c.address;
    EXPECT_EQ(load.error, c.reason) << c.address;
    EXPECT_TRUE(browser_->ShowsErrorPages());
    EXPECT_TRUE(RunUntilIdle());
    EXPECT_EQ(Text().find("无法打开网页"), std::string::npos) << c.address;
  }
}

}  // namespace
}  // namespace vidrelle
