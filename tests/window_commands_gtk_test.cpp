// The window's commands without the window: a recording stand-in for it, the
// scripted dialogs and a browser that records what it is asked.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/window_commands.h"
#include "ui_support_gtk.h"

namespace vidrelle {
namespace {

using testing::RecordingBrowser;
using testing::ScriptedDialogs;

// Standing in for both the window and its save progress, it writes their calls into one log, so a
// test can compare the order across the two. Calls with empty bodies, Pass and SetAddressText
// leave no entry, so a matching log says nothing about them.
class RecordingWindow : public CommandWindow, public SaveProgress {
 public:
  std::vector<std::string> log;  // what the commands asked of the window, in order

  Gtk::Window* DialogOwner() override { return nullptr; }
  std::string AddressText() override { return address; }
  void SetAddressText(const std::string& text) override { address = text; }
  void FocusAddress() override { log.push_back("focus address"); }
  void SetAddressEntries(const std::vector<std::string>&) override {}
  void AddAddressEntry(const std::string& text) override { log.push_back("entry " + text); }
  void ShowHistoryState(bool back, bool forward) override {
    // Both states always appear, a dash for the disabled one: back without forward gives "history
    // back -".
    log.push_back(std::string("history ") + (back ? "back" : "-") + (forward ? " forward" : " -"));
  }
  void ShowScreenWidth(int width, const std::string& text) override {
    log.push_back("width " + std::to_string(width) + " " + text);
  }
  std::optional<std::string> AskCustomWidth() override { return std::nullopt; }
  // "saved" only means the saving state was switched off; a cancelled save logs it too.
  void ShowSaving(bool saving) override { log.push_back(saving ? "saving" : "saved"); }
  void ShowBusy(bool) override {}
  // Returning itself puts a "progress" entry in the log as soon as Start is called on the
  // progress.
  SaveProgress& Progress() override { return *this; }
  void CloseAfterSave() override { log.push_back("close"); }
  void Start() override { log.push_back("progress"); }
  bool Pass(int64_t, int64_t) override { return true; }
  void Finish() override {}

  std::string address;
};

class WindowCommandsTest : public ::testing::Test {
 protected:
  ScriptedDialogs dialogs;
  RecordingBrowser browser;
  RecordingWindow window;
  // Built from references to browser and window, so it must stay declared after them: members are
  // constructed in order and destroyed in reverse.
  WindowCommands commands{browser, window};
};

TEST_F(WindowCommandsTest, TheNotAnsweringQuestionEndsOnlyAPageStillNotAnswering) {
  const struct {
    const char* name;
    bool end;
    bool answers_meanwhile;
    bool ended;
  } cases[] = {{"end", true, false, true},
               {"wait", false, false, false},
               {"end after the page answered", true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDialogs scripted;
    RecordingBrowser page;
    RecordingWindow shown;
    WindowCommands asked(page, shown);
    // Queued before PageAnswering(false) because the script runs inside that call, while the
    // question is open.
    scripted.ask_script.push_back([&](const std::function<bool()>& still_open) {
      EXPECT_TRUE(still_open());
      // Re-enters the commands from within their own question; still_open must turn false at once.
      if (c.answers_meanwhile) asked.PageAnswering(true);
      EXPECT_EQ(still_open(), !c.answers_meanwhile);
      return c.end;
    });
    asked.PageAnswering(false);
    ASSERT_EQ(scripted.questions.size(), 1u);
    EXPECT_EQ(scripted.questions[0].yes, "结束网页");
    EXPECT_EQ(scripted.questions[0].no, "等待");
    // In the third case the script returns true, yet no EndPage may follow: the page answered
    // before the user did.
    EXPECT_EQ(page.calls,
              c.ended ? std::vector<std::string>{"EndPage"} : std::vector<std::string>{});
  }
}

// The question and Back/Forward wait while a save's dialog is open and come
// once the save has ended.
TEST_F(WindowCommandsTest, ASaveHoldsTheQuestionAndTheHistoryState) {
  // Runs inside SavePicture; returning false cancels the dialog.
  dialogs.save_script.push_back([&](std::string&, int&) {
    commands.PageAnswering(false);
    commands.HistoryStateChanged(browser::kCommandNavigateBack, true);
    commands.Back();
    EXPECT_TRUE(dialogs.questions.empty());
    return false;
  });
  commands.SavePicture();
  EXPECT_EQ(window.log, (std::vector<std::string>{"saving", "saved"}));
  EXPECT_TRUE(commands.back_enabled());
  // Back was reported available before Back() was called, so only the running save can have held
  // it.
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
  // "close" comes after "saved", though it was requested while the dialog was open. The dialog was
  // confirmed, so the absence of "progress" shows that no capture began.
  EXPECT_EQ(window.log, (std::vector<std::string>{"saving", "saved", "close"}));
  // The confirmed name and filter are kept even though nothing is captured.
  EXPECT_EQ(commands.save_dialog().file_name, "/nowhere/page.png");
  EXPECT_EQ(commands.save_dialog().filter_index, 3);
  EXPECT_EQ(dialogs.questions.size(), 1u);
}

}  // namespace
}  // namespace vidrelle
