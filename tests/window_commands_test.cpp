// The window's commands without the window and without a display: a recording
// stand-in for it, scripted dialogs, a browser that records what it is asked
// and a settings folder of the test's own.
#include "ui/window_commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/inifile.h"
#include "platform/numbers.h"
#include "recording_browser.h"
#include "recording_window.h"
#include "temp_config.h"

namespace vidrelle {
namespace {

using testing::RecordingBrowser;
using testing::RecordingWindow;
using testing::ScriptedCommandDialogs;
using testing::TempConfig;

class WindowCommandsTest : public ::testing::Test {
 protected:
  TempConfig config;
  ScriptedCommandDialogs dialogs;
  RecordingBrowser browser;
  RecordingWindow window;
  WindowCommands commands{browser, window, dialogs};
};

// The commands over scripted dialogs that keep their question open until the
// test answers it.
struct QuestionHeld {
  QuestionHeld() { scripted.held = &question; }
  ScriptedCommandDialogs scripted;
  testing::HeldQuestion question;
  RecordingBrowser page;
  RecordingWindow shown;
  WindowCommands commands{page, shown, scripted};
};

// The question stays open while the page does not answer: the user's answer
// ends the page or waits; the page answering again closes it as the wait, and
// a page that stops answering later is asked about anew.
TEST_F(WindowCommandsTest, TheNotAnsweringQuestionEndsOnlyAPageStillNotAnswering) {
  const struct {
    const char* name;
    std::function<void(testing::HeldQuestion&, WindowCommands&)> meanwhile;
    bool ended;
  } cases[] = {
      {"end", [](testing::HeldQuestion& q, WindowCommands&) { q.Answer(true); }, true},
      {"wait", [](testing::HeldQuestion& q, WindowCommands&) { q.Answer(false); }, false},
      {"the page answers again",
       [](testing::HeldQuestion&, WindowCommands& c) { c.PageAnswering(true); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuestionHeld held;
    auto& [scripted, question, page, shown, asked] = held;
    asked.PageAnswering(false);
    asked.PageAnswering(false);  // asked for something meanwhile: still one question
    ASSERT_TRUE(question.open());
    ASSERT_EQ(scripted.questions.size(), 1u);
    EXPECT_EQ(scripted.questions[0].yes, "结束网页");
    EXPECT_EQ(scripted.questions[0].no, "等待");
    c.meanwhile(question, asked);
    EXPECT_FALSE(question.open());
    EXPECT_EQ(page.calls,
              c.ended ? std::vector<std::string>{"EndPage"} : std::vector<std::string>{});
    asked.PageAnswering(false);
    EXPECT_EQ(scripted.questions.size(), 2u);
    EXPECT_TRUE(question.open());
  }
}

// A page still loading is saved as shown only when the user says so; a load
// that ends while the question is open answers it, and the save goes on. The
// save runs from the question on: nothing else starts meanwhile.
TEST_F(WindowCommandsTest, APageStillLoadingIsSavedWhenTheUserSaysSoOrItLoads) {
  const std::string kQuestion =
      "网页还在加载。现在保存，图片是窗口里正在显示的内容。\n\n"
      "网页加载完时会自动接着保存；按“取消”则不保存。";
  const struct {
    const char* name;
    std::function<void(testing::HeldQuestion&, WindowCommands&, RecordingBrowser&)> meanwhile;
    bool saved;
  } cases[] = {
      {"cancel",
       [](testing::HeldQuestion& q, WindowCommands&, RecordingBrowser&) { q.Answer(false); },
       false},
      {"save what is shown",
       [](testing::HeldQuestion& q, WindowCommands&, RecordingBrowser&) { q.Answer(true); }, true},
      {"loaded meanwhile",
       [](testing::HeldQuestion&, WindowCommands& c, RecordingBrowser& b) {
         b.ReportLoading({false, 1});
         c.LoadingChanged({false, 1});
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuestionHeld held;
    auto& [scripted, question, page, shown, run] = held;
    page.ReportLoading({true, 0.5});
    int save_dialogs = 0;
    scripted.save_script.push_back([&](std::string&, int&) {
      ++save_dialogs;
      return false;
    });
    run.SavePicture();
    ASSERT_TRUE(question.open());
    ASSERT_EQ(scripted.questions.size(), 1u);
    EXPECT_EQ(scripted.questions[0].text, kQuestion);
    EXPECT_EQ(scripted.questions[0].yes, "保存显示的内容");
    EXPECT_EQ(scripted.questions[0].no, "取消");
    EXPECT_TRUE(run.saving());
    run.SavePicture();
    run.Refresh();
    EXPECT_EQ(scripted.questions.size(), 1u);
    c.meanwhile(question, run, page);
    EXPECT_FALSE(question.open());
    EXPECT_EQ(save_dialogs, c.saved ? 1 : 0);
    EXPECT_FALSE(run.saving());
    EXPECT_TRUE(page.calls.empty());
  }
}

// The question and Back/Forward wait while a save's dialog is open and come
// once the save has ended, Back and Forward as the browser has them then.
TEST_F(WindowCommandsTest, ASaveHoldsTheQuestionAndTheHistoryState) {
  dialogs.save_script.push_back([&](std::string&, int&) {
    commands.PageAnswering(false);
    browser.ReportHistory({true, true});
    commands.HistoryStateChanged({true, true});
    browser.ReportHistory({true, false});
    commands.Back();
    EXPECT_TRUE(dialogs.questions.empty());
    return false;
  });
  commands.SavePicture();
  EXPECT_EQ(window.log, (std::vector<std::string>{"saving", "history back -", "saved"}));
  EXPECT_TRUE(browser.calls.empty());
  EXPECT_EQ(dialogs.questions.size(), 1u);
}

TEST_F(WindowCommandsTest, ClosedDuringTheSaveDialogTheWindowClosesWithoutACapture) {
  dialogs.save_script.push_back([&](std::string& name, int& filter) {
    name = "/nowhere/page.png";
    filter = 3;
    commands.CloseAfterSave();
    return true;
  });
  commands.PageAnswering(false);  // asked at once, not again after the save
  commands.SavePicture();
  EXPECT_EQ(window.log, (std::vector<std::string>{"saving", "history - -", "saved", "close"}));
  EXPECT_EQ(commands.save_dialog().file_name, "/nowhere/page.png");
  EXPECT_EQ(commands.save_dialog().filter_index, 3);
  EXPECT_EQ(dialogs.questions.size(), 1u);
}

// What each command asks of the browser, the window and the dialogs, and the
// start page it leaves.
struct CommandCase {
  const char* name;
  const char* stored_start_page;  // FirstPage in the settings; null: none stored
  const char* typed;              // the address box's text
  const char* current;            // the browser's current address
  std::vector<std::string> entries;
  std::function<void(WindowCommands&)> run;
  std::vector<std::string> calls;     // asked of the browser
  std::vector<std::string> log;       // asked of the window
  std::vector<std::string> messages;  // shown to the user
  const char* start_page;             // afterwards
  const char* stored_afterwards;      // FirstPage in the settings; "none": none stored
};

TEST_F(WindowCommandsTest, GoHomeAndSetStartPage) {
  const auto go = [](WindowCommands& c) { c.Go(); };
  const auto home = [](WindowCommands& c) { c.Home(); };
  const auto set_start = [](WindowCommands& c) { c.SetStartPage(); };
  const auto set_then_home = [](WindowCommands& c) {
    c.SetStartPage();
    c.Home();
  };
  const std::string product = kProductPageAddress;
  const CommandCase cases[] = {
      {"Go opens a new address and lists it first",
       nullptr,
       "http://a/",
       "",
       {"http://b/"},
       go,
       {"Navigate http://a/"},
       {"entry http://a/"},
       {},
       kProductPageAddress,
       "none"},
      {"Go lists an address once",
       nullptr,
       "http://b/",
       "",
       {"http://b/"},
       go,
       {"Navigate http://b/"},
       {},
       {},
       kProductPageAddress,
       "none"},
      {"Go drops line breaks",
       nullptr,
       "http://a/\r\nx\n",
       "",
       {},
       go,
       {"Navigate http://a/x"},
       {"address http://a/x", "entry http://a/x"},
       {},
       kProductPageAddress,
       "none"},
      {"Go with nothing typed asks for an address",
       nullptr,
       "  ",
       "",
       {},
       go,
       {},
       {"focus address"},
       {"请输入浏览地址！"},
       kProductPageAddress,
       "none"},
      {"Go with only a line break asks too",
       nullptr,
       "\r\n",
       "",
       {},
       go,
       {},
       {"address ", "focus address"},
       {"请输入浏览地址！"},
       kProductPageAddress,
       "none"},
      {"Home opens the stored start page",
       "http://start/",
       "",
       "",
       {},
       home,
       {"Navigate http://start/"},
       {},
       {},
       "http://start/",
       "http://start/"},
      {"Home opens the product page when none is stored",
       nullptr,
       "",
       "",
       {},
       home,
       {"Navigate " + product},
       {},
       {},
       kProductPageAddress,
       "none"},
      {"Home opens the product page for a blank one",
       " ",
       "",
       "",
       {},
       home,
       {"Navigate " + product},
       {},
       {},
       kProductPageAddress,
       ""},
      {"Setting the start page tells it and Home takes it",
       nullptr,
       "",
       "http://here/",
       {},
       set_then_home,
       {"Navigate http://here/"},
       {},
       {"起如页已设置为：http://here/"},
       "http://here/",
       "http://here/"},
      {"Setting no page makes Home the product page",
       "http://start/",
       "",
       "",
       {},
       set_then_home,
       {"Navigate " + product},
       {},
       {"起如页已设置为："},
       kProductPageAddress,
       ""},
      {"Setting the start page opens nothing",
       nullptr,
       "",
       "http://here/",
       {},
       set_start,
       {},
       {},
       {"起如页已设置为：http://here/"},
       "http://here/",
       "http://here/"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempConfig settings;
    if (c.stored_start_page) {
      settings.Write(settings.settings(),
                     std::string("[FirstPage]\r\nFirstPage=") + c.stored_start_page + "\r\n");
    }
    ScriptedCommandDialogs shown;
    RecordingBrowser page;
    RecordingWindow window_view;
    WindowCommands run(page, window_view, shown);
    run.ReadSettings();
    window_view.address = c.typed;
    page.location = c.current;
    window_view.entries = c.entries;
    // The list as the window shows it: Go compares with what was read.
    if (!c.entries.empty()) {
      std::string bytes;
      for (const auto& entry : c.entries) bytes += entry + "\r\n";
      settings.Write(settings.history(), bytes);
      run.OpenStartPage();
      page.calls.clear();
    }
    c.run(run);
    EXPECT_EQ(page.calls, c.calls);
    EXPECT_EQ(window_view.log, c.log);
    EXPECT_EQ(shown.messages, c.messages);
    EXPECT_EQ(run.start_page(), c.start_page);
    // The start page as stored: the address as it was, blank included.
    EXPECT_EQ(IniFile(settings.settings()).ReadString("FirstPage", "FirstPage", "none"),
              c.stored_afterwards);
  }
}

TEST_F(WindowCommandsTest, ChooseWidth) {
  const struct {
    const char* name;
    const char* entry;
    std::optional<std::string> typed;  // in the custom width dialog; none: Cancel
    std::vector<std::string> log;
    std::vector<std::string> messages;
  } cases[] = {
      {"a preset", "1024", std::nullopt, {"width 1024 1024"}, {}},
      {"another preset", "2560", std::nullopt, {"width 2560 2560"}, {}},
      {"custom, cancelled", "自定义", std::nullopt, {"ask width"}, {}},
      {"custom, the least width", "自定义", "20", {"ask width", "width 20 20"}, {}},
      {"custom, the largest width", "自定义", "2000", {"ask width", "width 2000 2000"}, {}},
      {"custom, the text as typed", "自定义", " 0800", {"ask width", "width 800  0800"}, {}},
      {"custom, too narrow", "自定义", "19", {"ask width"}, {"请输入恰当的屏幕宽度（像素）！"}},
      {"custom, too wide", "自定义", "2001", {"ask width"}, {"请输入恰当的屏幕宽度（像素）！"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCommandDialogs shown;
    RecordingWindow window_view;
    window_view.custom_width = c.typed;
    WindowCommands run(browser, window_view, shown);
    run.ChooseWidth(c.entry);
    EXPECT_EQ(window_view.log, c.log);
    EXPECT_EQ(shown.messages, c.messages);
  }
  // Text that is no number is the conversion's error, in the default report.
  window.custom_width = "abc";
  commands.ChooseWidth("自定义");
  EXPECT_EQ(window.log, std::vector<std::string>{"ask width"});
  EXPECT_EQ(dialogs.exception_reports,
            std::vector<std::string>{"'abc' is not a valid integer value"});
  EXPECT_TRUE(dialogs.messages.empty());
}

// While a save runs, no command starts anything, however it is called.
TEST_F(WindowCommandsTest, NoCommandStartsDuringASave) {
  browser.location = "http://here/";
  window.address = "http://typed/";
  window.custom_width = "900";
  const std::function<void()> commands_run[] = {
      [&] { commands.Go(); },
      [&] { commands.Back(); },
      [&] { commands.Forward(); },
      [&] { commands.Refresh(); },
      [&] { commands.Home(); },
      [&] { commands.About(); },
      [&] { commands.SetStartPage(); },
      [&] { commands.ChooseWidth("1024"); },
      [&] { commands.ChooseWidth("自定义"); },
      [&] { commands.SavePicture(); },
  };
  int dialogs_seen = 0;
  dialogs.save_script.push_back([&](std::string&, int&) {
    ++dialogs_seen;
    for (const auto& run : commands_run) run();
    return false;
  });
  commands.SavePicture();
  EXPECT_EQ(dialogs_seen, 1);
  EXPECT_TRUE(browser.calls.empty());
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(window.log, (std::vector<std::string>{"saving", "history - -", "saved"}));
  EXPECT_EQ(window.notice_hides, 1);  // by the save that ran, none by the refused ones
  EXPECT_TRUE(window.saved_notices.empty());
}

// Every command a user starts takes away the notice of the last save.
TEST_F(WindowCommandsTest, EveryCommandHidesTheSavedNotice) {
  commands.ReadSettings();  // makes the settings folder
  browser.location = "http://here/";
  window.address = "http://typed/";
  const std::pair<const char*, std::function<void()>> commands_run[] = {
      {"Go", [&] { commands.Go(); }},
      {"Back", [&] { commands.Back(); }},
      {"Forward", [&] { commands.Forward(); }},
      {"Refresh", [&] { commands.Refresh(); }},
      {"Home", [&] { commands.Home(); }},
      {"About", [&] { commands.About(); }},
      {"SetStartPage", [&] { commands.SetStartPage(); }},
      {"ChooseWidth", [&] { commands.ChooseWidth("1024"); }},
      {"SavePicture", [&] { commands.SavePicture(); }},
  };
  for (const auto& [name, run] : commands_run) {
    SCOPED_TRACE(name);
    const int before = window.notice_hides;
    run();
    EXPECT_EQ(window.notice_hides, before + 1);
  }
  // What the browser reports is no command of the user's.
  const int before = window.notice_hides;
  commands.HistoryStateChanged({true, false});
  commands.PageAnswering(true);
  EXPECT_EQ(window.notice_hides, before);
}

// A save that writes nothing tells nothing: cancelled, or with no page to save.
TEST_F(WindowCommandsTest, ASaveThatWritesNothingHasNoNotice) {
  for (bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed ? "no page" : "cancelled");
    dialogs.save_script.push_back([&](std::string& name, int&) {
      name = "/nowhere/page.bmp";
      return confirmed;
    });
    commands.SavePicture();
    EXPECT_FALSE(commands.saving());
    EXPECT_TRUE(window.saved_notices.empty());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.exception_reports.empty());
  }
}

TEST(SavedPictureText, NameSizeAndBytes) {
  const struct {
    const char* path;
    capture::SavedPicture picture;
    const char* text;
  } cases[] = {
      {"/tmp/a/name.png",
       {1012, 14831, 3'200'000},
       "已保存 name.png（1012 × 14 831 像素，3.2 MB）"},
      {"/x/页面.jpg", {800, 600, 999}, "已保存 页面.jpg（800 × 600 像素，999 字节）"},
      {"/x/b.bmp", {0, 0, 0}, "已保存 b.bmp（0 × 0 像素，0 字节）"},
      {"/x/c", {100000, 1234567, 1000}, "已保存 c（100 000 × 1 234 567 像素，1.0 kB）"},
      {"/x/d.bmp", {1, 1, 999'960}, "已保存 d.bmp（1 × 1 像素，1.0 MB）"},
      {"/x/e.bmp", {1, 1, 4'294'967'295}, "已保存 e.bmp（1 × 1 像素，4.3 GB）"},
      {"f.png", {2, 3, 1536}, "已保存 f.png（2 × 3 像素，1.5 kB）"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SavedPictureText(c.path, c.picture), c.text) << c.path;
  }
}

}  // namespace
}  // namespace vidrelle
