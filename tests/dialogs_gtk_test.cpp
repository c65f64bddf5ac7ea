// The real dialogs as tasks: each shows its dialog modally and ends with the
// answer its response gives, while the main loop goes on; closed from outside
// it answers `no`; dropped meanwhile, it closes its dialog.
#include "platform/dialogs_gtk.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <functional>
#include <string>

#include "main_loop_gtk.h"
#include "platform/application_gtk.h"
#include "run_task.h"

namespace vidrelle {
namespace {

using testing::RunUntil;

// The message dialog on show, or null.
Gtk::MessageDialog* ShownDialog() {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window);
    if (dialog && dialog->get_mapped()) return dialog;
  }
  return nullptr;
}

Task<int> Message(Gtk::Window* owner) {
  co_await ToolkitDialogs().ShowMessage(owner, "消息");
  co_return 1;
}

Task<int> Report(Gtk::Window*) {
  co_await ToolkitDialogs().ShowErrorReport("报告");
  co_return 1;
}

Task<int> Question(Gtk::Window* owner) {
  co_return co_await ToolkitDialogs().Ask(owner, "问题", "是", "否", nullptr) ? 1 : 0;
}

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application::Initialize();
    owner.set_default_size(400, 300);
    owner.add(entry);
    owner.show_all();
    ASSERT_TRUE(RunUntil([&] { return owner.get_mapped(); }));
  }

  Gtk::Window owner;
  Gtk::Entry entry;
};

// Shown modally over its owner (the report over no window, but modal all the
// same), the dialog holds the other windows' input while the main loop runs
// on; its response ends the task with the answer and the dialog goes.
TEST_F(DialogsTest, EachDialogEndsWithItsResponseWhileTheLoopRuns) {
  const struct {
    const char* name;
    std::function<Task<int>(Gtk::Window*)> show;
    bool owned;
    int response;
    int result;
  } cases[] = {
      {"message", Message, true, Gtk::RESPONSE_OK, 1},
      {"report", Report, false, Gtk::RESPONSE_OK, 1},
      {"question, yes", Question, true, Gtk::RESPONSE_ACCEPT, 1},
      {"question, no", Question, true, Gtk::RESPONSE_CANCEL, 0},
      {"question, close box", Question, true, Gtk::RESPONSE_DELETE_EVENT, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Task<int> task = c.show(&owner);
    task.Start();
    ASSERT_TRUE(RunUntil([] { return ShownDialog() != nullptr; }));
    Gtk::MessageDialog* dialog = ShownDialog();
    EXPECT_EQ(dialog->get_transient_for(), c.owned ? &owner : nullptr);
    EXPECT_TRUE(dialog->get_modal());
    EXPECT_TRUE(gtk_widget_has_grab(GTK_WIDGET(dialog->gobj())));
    EXPECT_EQ(dialog->get_title(), "Vidrelle");
    int ticks = 0;
    const guint ticker = g_timeout_add(
        10,
        [](gpointer count) {
          ++*static_cast<int*>(count);
          return gboolean(G_SOURCE_CONTINUE);
        },
        &ticks);
    EXPECT_TRUE(RunUntil([&] { return ticks >= 3; }));
    g_source_remove(ticker);
    EXPECT_FALSE(task.done());
    dialog->response(c.response);
    ASSERT_TRUE(RunUntil([&] { return task.done(); }));
    EXPECT_EQ(task.Result(), c.result);
    EXPECT_EQ(ShownDialog(), nullptr);
  }
}

// The question closed by the one who asked it answers `no`, and says so; one
// the user answered does not.
TEST_F(DialogsTest, AQuestionClosedFromOutsideAnswersNo) {
  for (bool from_outside : {true, false}) {
    SCOPED_TRACE(from_outside ? "closed" : "answered");
    DialogClose close;
    Task<bool> task = ToolkitDialogs().Ask(&owner, "问题", "是", "否", &close);
    task.Start();
    ASSERT_TRUE(RunUntil([] { return ShownDialog() != nullptr; }));
    EXPECT_TRUE(close.open());
    if (from_outside) {
      close.Close();
    } else {
      ShownDialog()->response(Gtk::RESPONSE_ACCEPT);
    }
    ASSERT_TRUE(RunUntil([&] { return task.done(); }));
    EXPECT_EQ(task.Result(), !from_outside);
    EXPECT_EQ(close.closed(), from_outside);
    EXPECT_FALSE(close.open());
    close.Close();  // nothing open: nothing happens
    EXPECT_EQ(ShownDialog(), nullptr);
  }
}

// A task dropped while its dialog is open closes the dialog; a modal window
// shown by it is hidden, and shows again for the next task.
TEST_F(DialogsTest, ATaskDroppedWhileItsDialogIsOpenClosesIt) {
  DialogClose close;
  Task<bool> question = ToolkitDialogs().Ask(&owner, "问题", "是", "否", &close);
  question.Start();
  ASSERT_TRUE(RunUntil([] { return ShownDialog() != nullptr; }));
  question.Reset();
  EXPECT_EQ(ShownDialog(), nullptr);
  EXPECT_FALSE(close.open());

  ModalWindow window;
  window.set_transient_for(owner);
  Task<int> shown = window.ShowModal();
  shown.Start();
  ASSERT_TRUE(RunUntil([&] { return window.get_mapped(); }));
  shown.Reset();
  EXPECT_FALSE(window.get_visible());
  shown = window.ShowModal();
  shown.Start();
  ASSERT_TRUE(RunUntil([&] { return window.get_mapped(); }));
  window.SetModalResult(ModalWindow::kAccepted);
  EXPECT_FALSE(window.get_visible());
  ASSERT_TRUE(RunUntil([&] { return shown.done(); }));
  EXPECT_EQ(shown.Result(), ModalWindow::kAccepted);
}

// The report gives the keyboard back to the window that had it, with its focus.
TEST_F(DialogsTest, TheReportGivesTheKeyboardBack) {
  owner.present();
  entry.grab_focus();
  ASSERT_TRUE(RunUntil([&] { return owner.is_active(); }));
  Task<int> report = Report(nullptr);
  report.Start();
  ASSERT_TRUE(RunUntil([] { return ShownDialog() != nullptr; }));
  ShownDialog()->present();
  ASSERT_TRUE(RunUntil([&] { return !owner.is_active(); }));
  ShownDialog()->response(Gtk::RESPONSE_OK);
  ASSERT_TRUE(RunUntil([&] { return report.done(); }));
  EXPECT_TRUE(RunUntil([&] { return owner.is_active(); }));
  EXPECT_TRUE(entry.has_focus());
}

}  // namespace
}  // namespace vidrelle
