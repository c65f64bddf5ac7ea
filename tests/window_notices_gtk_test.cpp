// The main window over the real engine as a user meets it: the notice of a
// finished save, the custom width dialog's keys sent through the X server, and
// what the dialogs and controls tell the window manager and a screen reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_window_gtk.h"
#include "pointer_click_x11.h"

namespace vidrelle {
namespace {

using testing::RunUntil;

// Presses the middle of `widget` with the pointer, through the X server, once
// it is on the screen: an overlay shows a child just shown as it lays it out.
void ClickOn(Gtk::Widget& widget) {
  ASSERT_TRUE(RunUntil([&] { return testing::ClickPointerOn(widget.gobj()); }));
}

class WindowNoticesTest : public testing::EngineWindowTest {
 protected:
  void SetUp() override {
    // The bar slides in otherwise, and a click could land while it moves.
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    EngineWindowTest::SetUp();
    if (HasFatalFailure()) return;
    window->saved_bar().SetLauncher(
        [this](Gtk::Window*, const std::string& uri) { launched.push_back(uri); });
  }

  void OpenPage(int width, int height) {
    const std::string page =
        WritePage("page.html", "<!DOCTYPE html><html><body style='margin:0'><div style='width:" +
                                   std::to_string(width) + "px;height:" + std::to_string(height) +
                                   "px;background:linear-gradient(red,blue)'></div></body></html>");
    engine->Navigate(page);
    ASSERT_TRUE(WaitLoaded(page));
  }
  // As a choice of the custom entry in the list, already chosen or not.
  void ChooseCustomWidth() {
    window->width_list().SelectQuietly(7);
    window->OnWidthChosen();
  }
  // Runs the custom width dialog for real and, once it has the keyboard, does
  // `act` in it; the dialog's result once the command has taken it, or -1 when
  // `act` left it open.
  int WidthDialogDoing(const std::function<void(ModalWindow&)>& act) {
    std::optional<int> result;
    dialogs.modal_script.push_back([&](ModalWindow& dialog) {
      Glib::signal_idle().connect_once([&dialog, act] {
        if (RunUntil([&] { return dialog.is_active() && dialog.get_mapped(); })) act(dialog);
      });
      return Recorded(dialog.ShowModal(), result);
    });
    ChooseCustomWidth();
    if (!RunUntil([&] { return result.has_value(); })) width_dialog->SetModalResult(-1);
    EXPECT_TRUE(RunUntil([&] { return result.has_value(); }));
    return result.value_or(-1);
  }
  int WidthDialogWithKeys(const std::vector<std::string>& keys) {
    return WidthDialogDoing(
        [keys](ModalWindow& dialog) { testing::PressKeys(dialog.get_display()->gobj(), keys); });
  }
  static Task<int> Recorded(Task<int> shown, std::optional<int>& result) {
    result = co_await shown;
    co_return *result;
  }

  std::vector<std::string> launched;
};

// A save tells where the picture went and how large it is, without a question;
// the bar's buttons open the picture and its folder; the next command or time
// takes it away; showing it never moves the page.
TEST_F(WindowNoticesTest, ASaveIsToldByABarThatOpensThePictureAndGoes) {
  window->width_list().set_active(3);  // 640
  OpenPage(600, 2600);
  // Measured once laid out at that width (the browser is the box - 8): the
  // page can load before the new width is laid out.
  ASSERT_TRUE(RunUntil([&] { return engine->widget().get_allocated_width() == 632; }));
  SavedBar& bar = window->saved_bar();
  EXPECT_FALSE(bar.get_visible());
  const int view_width = engine->widget().get_allocated_width();
  const int view_height = engine->widget().get_allocated_height();
  const std::string path = config.folder() + "/page.png";
  SaveVia(path, 3);
  ASSERT_TRUE(dialogs.messages.empty());
  ASSERT_TRUE(dialogs.error_reports.empty());
  ASSERT_TRUE(bar.get_visible());
  const auto bytes = std::filesystem::file_size(path);
  // The view is the box - 12 wide: 628.
  EXPECT_EQ(std::string(bar.text_label().get_text()), SavedPictureText(path, {628, 2600, bytes}));
  EXPECT_EQ(std::string(bar.text_label().get_text()).rfind("已保存 page.png（628 × 2600 像素，", 0),
            0u);
  ASSERT_TRUE(RunUntil([&] { return bar.get_mapped(); }));
  testing::RunUntilIdle();
  EXPECT_EQ(engine->widget().get_allocated_width(), view_width);
  EXPECT_EQ(engine->widget().get_allocated_height(), view_height);

  ClickOn(bar.open_button());
  ASSERT_TRUE(RunUntil([&] { return !launched.empty(); }));
  EXPECT_EQ(launched, std::vector<std::string>{"file://" + path});
  EXPECT_FALSE(bar.get_visible());

  SaveVia(path, 3);
  ASSERT_TRUE(RunUntil([&] { return bar.get_mapped(); }));
  testing::RunUntilIdle();
  ClickOn(bar.open_folder_button());
  ASSERT_TRUE(RunUntil([&] { return launched.size() == 2; }));
  EXPECT_EQ(launched[1], "file://" + config.folder());
  EXPECT_FALSE(bar.get_visible());

  // The next command takes it away.
  SaveVia(path, 3);
  ASSERT_TRUE(RunUntil([&] { return bar.get_mapped(); }));
  ClickOn(window->refresh_button());
  ASSERT_TRUE(RunUntil([&] { return !bar.get_visible(); }));
  ASSERT_TRUE(WaitLoaded("file://" + config.folder() + "/page.html"));

  // So does time.
  bar.SetShowingTime(200);
  SaveVia(path, 3);
  EXPECT_TRUE(bar.get_visible());
  EXPECT_TRUE(RunUntil([&] { return !bar.get_visible(); }));

  // A cancelled save tells nothing.
  window->OnSavePicture();
  EXPECT_FALSE(bar.get_visible());
  EXPECT_EQ(launched.size(), 2u);
}

// Return is OK and Escape Cancel wherever the focus is; each showing puts the
// focus in the field with its text selected, so typing replaces it; Ctrl+A
// selects; letters stay filtered out.
TEST_F(WindowNoticesTest, TheWidthDialogTakesTheKeyboard) {
  const struct {
    const char* name;
    std::vector<std::string> keys;
    int result;
    const char* status;  // afterwards
  } cases[] = {
      {"typed, Return",
       {"8", "0", "0", "Return"},
       ModalWindow::kAccepted,
       "当模拟屏幕宽度：800像素"},
      {"typed over the selected text",
       {"1", "0", "2", "4", "KP_Enter"},
       ModalWindow::kAccepted,
       "当模拟屏幕宽度：1024像素"},
      {"Escape", {"5", "Escape"}, ModalWindow::kCancelled, "当模拟屏幕宽度：1024像素"},
      {"Ctrl+A, then typed",
       {"End", "Control+a", "6", "4", "0", "Return"},
       ModalWindow::kAccepted,
       "当模拟屏幕宽度：640像素"},
      {"letters filtered",
       {"7", "a", "0", "x", "0", "Return"},
       ModalWindow::kAccepted,
       "当模拟屏幕宽度：700像素"},
      {"Escape after typing", {"9", "Escape"}, ModalWindow::kCancelled, "当模拟屏幕宽度：700像素"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WidthDialogWithKeys(c.keys), c.result);
    EXPECT_EQ(window->status_text(), c.status);
  }
  // Closed by a click on OK, the next showing still has the field focused.
  EXPECT_EQ(WidthDialogDoing([&](ModalWindow&) { ClickOn(width_dialog->ok_button()); }),
            ModalWindow::kAccepted);
  EXPECT_EQ(WidthDialogWithKeys({"2", "0", "Return"}), ModalWindow::kAccepted);
  EXPECT_EQ(window->status_text(), "当模拟屏幕宽度：20像素");
}

// The window manager is told the dialogs are dialogs: moving and closing only.
long MotifFunctions(Gtk::Window& window) {
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const gboolean found =
      gdk_property_get(window.get_window()->gobj(), gdk_atom_intern("_MOTIF_WM_HINTS", FALSE),
                       GDK_NONE, 0, 20, FALSE, &type, &format, &length, &data);
  G_GNUC_END_IGNORE_DEPRECATIONS
  std::unique_ptr<guchar, decltype(&g_free)> owner(data, &g_free);
  if (!found || format != 32 || length < int(2 * sizeof(long))) return -1;
  const long* hints = reinterpret_cast<const long*>(data);
  return (hints[0] & 1) ? hints[1] : -1;  // the functions, when given
}

TEST_F(WindowNoticesTest, MessageBoxesOfferOnlyMoveAndClose) {
  SetAppDialogs(nullptr);  // the real message boxes
  enum { kMove = 4, kClose = 32 };
  long functions = 0;
  Glib::signal_idle().connect_once([&] {
    Gtk::Window* shown = nullptr;
    RunUntil([&] {
      for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
        if (dynamic_cast<Gtk::MessageDialog*>(w) && w->get_mapped()) shown = w;
      }
      return shown != nullptr;
    });
    if (!shown) return;
    functions = MotifFunctions(*shown);
    static_cast<Gtk::Dialog*>(shown)->response(Gtk::RESPONSE_OK);
  });
  testing::RunUntilDone(AppDialogs().ShowMessage(window.get(), "请输入浏览地址！"));
  SetAppDialogs(&dialogs);
  EXPECT_EQ(functions, kMove | kClose);
}

// What a screen reader is told: the width dialog is a dialog, the arrow beside
// 起始 has a Chinese name, every button but the arrow a tooltip.
TEST_F(WindowNoticesTest, AccessibleRolesNamesAndTooltips) {
  EXPECT_EQ(atk_object_get_role(width_dialog->get_accessible()->gobj()), ATK_ROLE_DIALOG);
  auto* box = dynamic_cast<Gtk::Container*>(window->home_button().get_child());
  ASSERT_NE(box, nullptr);
  const auto parts = box->get_children();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1]->get_accessible()->get_name(), "起始页菜单");
  EXPECT_EQ(window->refresh_button().get_child()->get_tooltip_text(), "刷新当前页");
  EXPECT_EQ(window->about_button().get_child()->get_tooltip_text(), "打开产品主页");
}

// The picture button's tooltip is hidden while its dialog is open, and comes back.
TEST_F(WindowNoticesTest, NoTooltipOverTheSaveDialog) {
  Gtk::Widget& button = *window->picture_button().get_child();
  bool had_tooltip = true;
  dialogs.save_script.push_back([&](std::string&, int&) {
    had_tooltip = button.get_has_tooltip();
    return false;
  });
  ClickOn(button);
  ASSERT_TRUE(RunUntil([&] { return !dialogs.save_dialog_inputs.empty(); }));
  EXPECT_FALSE(had_tooltip);
  EXPECT_TRUE(button.get_has_tooltip());
  EXPECT_EQ(button.get_tooltip_text(), "保存为图片");
}

// Opened at the last preset, the width list drops below itself, whole.
TEST_F(WindowNoticesTest, TheWidthListDropsDownWhole) {
  WidthList& list = window->width_list();
  list.set_active(6);  // 2560
  testing::RunUntilIdle();
  list.popup();
  AtkObject* popup = gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(list.gobj()));
  GtkWidget* menu = gtk_accessible_get_widget(GTK_ACCESSIBLE(popup));
  ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(menu); }));
  testing::RunUntilIdle();
  int natural = 0, minimum = 0;
  gtk_widget_get_preferred_height(menu, &minimum, &natural);
  int menu_x = 0, menu_y = 0, list_x = 0, list_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(menu)), &menu_x, &menu_y);
  list.get_window()->get_origin(list_x, list_y);
  const Gtk::Allocation area = list.get_allocation();
  const int allocated = gtk_widget_get_allocated_height(menu);
  list.popdown();
  EXPECT_GE(allocated, natural);
  EXPECT_GT(menu_y, list_y + area.get_y() + area.get_height() / 2);  // below, not over it
}

}  // namespace
}  // namespace vidrelle
