// Links to files the view cannot show, clicked through the X server in the
// real window: no file is written, and the user is told, with the address.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "engine_window_gtk.h"
#include "loopback_server.h"
#include "page_script_gtk.h"
#include "pointer_click_x11.h"

namespace vidrelle {
namespace {

using testing::RunUntil;

std::string Told(const std::string& address) {
  return "这个地址给出的是要下载的文件，本程序不下载文件：\n" + address;
}

class DownloadNoticeTest : public testing::EngineWindowTest {
 protected:
  void SetUp() override {
    ShowWindow();  // each test opens a page at once
    server.Put("/page.html",
               {"text/html; charset=utf-8",
                "<!DOCTYPE html><title>Links</title><body style='margin:40px'>"
                "<p><a id='plain' href='/file.zip' style='font-size:40px'>plain</a></p>"
                "<p><a id='attribute' href='/other.zip' download "
                "style='font-size:40px'>download</a></p>"});
    server.Put("/file.zip", {"application/zip", "PK\x05\x06 plain"});
    server.Put("/other.zip", {"application/zip", "PK\x05\x06 other"});
  }

  bool Shows(const std::string& uri) {
    return RunUntil([&] {
      const char* current = webkit_web_view_get_uri(engine->web_view());
      return current && uri == current && !webkit_web_view_is_loading(engine->web_view()) &&
             testing::RunPageScript(engine->web_view(), "document.readyState",
                                    testing::ScriptForm::Program) == "complete";
    });
  }

  // Clicks the middle of the element `id` with the pointer, through the X server.
  void ClickLink(const std::string& id) {
    GtkWidget* view = GTK_WIDGET(engine->web_view());
    const std::string middle = testing::RunPageScript(
        engine->web_view(),
        "(() => { const r = document.getElementById('" + id +
            "').getBoundingClientRect(); return Math.round(r.left + r.width / 2) + ',' + "
            "Math.round(r.top + r.height / 2); })()",
        testing::ScriptForm::Program);
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(middle.c_str(), "%d,%d", &x, &y), 2) << middle;
    ASSERT_TRUE(testing::ClickPointerIn(view, x, y));
  }

  testing::LoopbackServer server;
};

TEST_F(DownloadNoticeTest, AClickedLinkToAFileIsToldNotDownloaded) {
  const std::string page = server.Url("/page.html");
  engine->Navigate(page);
  ASSERT_TRUE(Shows(page));
  const struct {
    const char* id;
    std::string address;
  } cases[] = {
      {"plain", server.Url("/file.zip")},
      {"attribute", server.Url("/other.zip")},
  };
  for (const auto& c : cases) {
    const size_t before = dialogs.messages.size();
    ClickLink(c.id);
    ASSERT_TRUE(RunUntil([&] { return dialogs.messages.size() > before; })) << c.id;
    EXPECT_EQ(dialogs.messages.back().text, Told(c.address)) << c.id;
    EXPECT_EQ(dialogs.messages.back().owner, window.get()) << c.id;
    // The page stays, with nothing of an error page in its place.
    EXPECT_TRUE(Shows(page)) << c.id;
    EXPECT_EQ(
        testing::RunPageScript(engine->web_view(), "document.title", testing::ScriptForm::Program),
        "Links");
  }
  EXPECT_TRUE(testing::RunUntilIdle());
  EXPECT_EQ(dialogs.messages.size(), 2u);
}

// An address typed for a file is told of as well.
TEST_F(DownloadNoticeTest, AnAddressOfAFileIsToldNotDownloaded) {
  const std::string page = server.Url("/page.html");
  engine->Navigate(page);
  ASSERT_TRUE(Shows(page));
  engine->Navigate(server.Url("/file.zip"));
  ASSERT_TRUE(RunUntil([&] { return !dialogs.messages.empty(); }));
  EXPECT_EQ(dialogs.messages.back().text, Told(server.Url("/file.zip")));
  EXPECT_TRUE(Shows(page));
}

}  // namespace
}  // namespace vidrelle
