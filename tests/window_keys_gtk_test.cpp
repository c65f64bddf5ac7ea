// The main window over the real engine, driven by keys and clicks sent through
// the X server as a user's are: the browser keys, a load shown and stopped,
// and a save asked for while a page loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine_window_gtk.h"
#include "loopback_server.h"
#include "page_script_gtk.h"
#include "pointer_click_x11.h"

namespace vidrelle {
namespace {

using testing::RunUntil;
using testing::TempConfig;

class WindowKeysTest : public testing::EngineWindowTest {
 protected:
  void SetUp() override {
    EngineWindowTest::SetUp();
    if (HasFatalFailure()) return;
    TakeInput();
  }

  void Open(const std::string& uri) {
    window->address_box().get_entry()->set_text(uri);
    window->OnGo();
    ASSERT_TRUE(WaitLoaded(uri));
  }
  // A click at (x, y) of `widget`'s own area.
  void ClickIn(Gtk::Widget& widget, int x, int y) {
    ASSERT_TRUE(testing::ClickPointerIn(widget.gobj(), x, y));
    testing::RunUntilIdle();
  }
  std::string Title() {
    const char* title = webkit_web_view_get_title(engine->web_view());
    return title ? title : "";
  }
  Gtk::Entry& Address() { return *window->address_box().get_entry(); }
  bool AddressFocusedAllSelected() {
    int start = 0, end = 0;
    return Address().has_focus() && Address().get_selection_bounds(start, end) && start == 0 &&
           end == int(Address().get_text_length());
  }
};

// Ctrl+L, F6 and Alt+D take the focus from the page to the address box with
// its text selected.
TEST_F(WindowKeysTest, AddressKeysFocusTheBoxWithItsTextSelected) {
  const std::string page = WritePage("p.html", "<!DOCTYPE html><p>page");
  Open(page);
  int spot = 0;
  for (auto keys : {std::initializer_list<unsigned>{GDK_KEY_Control_L, GDK_KEY_l},
                    {GDK_KEY_F6},
                    {GDK_KEY_Alt_L, GDK_KEY_d}}) {
    SCOPED_TRACE(gdk_keyval_name(std::data(keys)[std::size(keys) - 1]));
    // A spot of its own each time: clicks in a row on one spot are a double
    // or triple click, which selects the page's text, and the engine's claim
    // of the selection, coming after the key, would take the box's away.
    ClickIn(View(), 200 + 100 * spot++, 300);
    ASSERT_TRUE(RunUntil([&] { return View().has_focus(); }));
    Press(keys);
    EXPECT_TRUE(RunUntil([&] { return AddressFocusedAllSelected(); }, 3000))
        << Address().has_focus() << Address().is_focus() << window->has_toplevel_focus()
        << View().has_focus() << engine->CurrentAddress();
  }
}

// Alt+Left and Alt+Right go back and forward, from the page and from the
// address box alike; F5 and Ctrl+R load the page again.
TEST_F(WindowKeysTest, HistoryAndReloadKeys) {
  const std::string first = WritePage("first.html", "<!DOCTYPE html><title>first</title>");
  const std::string timed = WritePage(
      "timed.html", "<!DOCTYPE html><script>document.title = performance.timeOrigin</script>");
  Open(first);
  Open(timed);
  ASSERT_TRUE(RunUntil([&] { return window->back_button().is_sensitive(); }));
  for (bool in_address : {false, true}) {
    SCOPED_TRACE(in_address ? "in the address box" : "in the page");
    if (in_address) {
      Address().grab_focus();
    } else {
      ClickIn(View(), 300, 300);
    }
    Press({GDK_KEY_Alt_L, GDK_KEY_Left});
    EXPECT_TRUE(WaitLoaded(first));
    ASSERT_TRUE(RunUntil([&] { return window->forward_button().is_sensitive(); }));
    Press({GDK_KEY_Alt_L, GDK_KEY_Right});
    EXPECT_TRUE(WaitLoaded(timed));
  }
  for (auto keys : {std::initializer_list<unsigned>{GDK_KEY_F5}, {GDK_KEY_Control_L, GDK_KEY_r}}) {
    SCOPED_TRACE(gdk_keyval_name(std::data(keys)[std::size(keys) - 1]));
    ASSERT_TRUE(RunUntil([&] { return !Title().empty(); }));
    const std::string loaded_at = Title();
    Press(keys);
    EXPECT_TRUE(RunUntil([&] { return !Title().empty() && Title() != loaded_at; }));
  }
}

// Ctrl+S saves as the picture button does; Ctrl+W and Ctrl+Q close as the
// close box does, saving the address list.
TEST_F(WindowKeysTest, SaveAndCloseKeys) {
  const std::string page = WritePage("p.html", "<!DOCTYPE html><body style='height:3000px'>");
  Open(page);
  const std::string target = config.folder() + "/p.bmp";
  dialogs.save_script.push_back([&](std::string& name, int& index) {
    name = target;
    index = 1;
    return true;
  });
  Press({GDK_KEY_Control_L, GDK_KEY_s});
  EXPECT_TRUE(RunUntil([&] { return std::filesystem::exists(target); }));
  WaitSaved();
  EXPECT_EQ(dialogs.save_dialog_inputs.size(), 1u);

  for (unsigned key : {GDK_KEY_w, GDK_KEY_q}) {
    SCOPED_TRACE(gdk_keyval_name(key));
    window->present();
    ASSERT_TRUE(RunUntil([&] { return window->has_toplevel_focus(); }));
    std::filesystem::remove(config.history());
    Press({GDK_KEY_Control_L, key});
    EXPECT_TRUE(RunUntil([&] { return !window->get_visible(); }));
    EXPECT_EQ(TempConfig::Read(config.history()), page + "\r\n");
    window->show();
  }
}

// Keys the page needs reach it: letters and Backspace in its text field, with
// Back enabled, and Escape when nothing loads.
TEST_F(WindowKeysTest, PageKeysStayThePages) {
  const std::string form = WritePage(
      "form.html",
      "<!DOCTYPE html><body style='margin:0'><input id=f style='width:300px;height:40px'>"
      "<script>var keys = []; f.focus();"
      "f.onkeydown = e => { keys.push(e.key); if (e.key == 'Escape') document.title = 'escape'; }"
      "</script>");
  Open(form);
  int loads = 0;
  const gulong handler = g_signal_connect_swapped(
      engine->web_view(), "load-changed", G_CALLBACK(+[](int* count, WebKitLoadEvent event) {
        if (event == WEBKIT_LOAD_STARTED) ++*count;
      }),
      &loads);
  ASSERT_TRUE(RunUntil([&] { return window->back_button().is_sensitive(); }));
  ClickIn(View(), 20, 20);
  ASSERT_TRUE(RunUntil([&] { return View().has_focus(); }));
  for (unsigned key : {GDK_KEY_a, GDK_KEY_b, GDK_KEY_BackSpace}) Press({key});
  const auto page_value = [&](const std::string& script) {
    return testing::RunPageScript(engine->web_view(), script, testing::ScriptForm::Program);
  };
  // Read once the page has had every key: before the "b" comes, it holds "a" too.
  EXPECT_TRUE(RunUntil([&] { return page_value("keys.join()") == "a,b,Backspace"; }))
      << page_value("keys.join()");
  EXPECT_EQ(page_value("f.value"), "a");
  Press({GDK_KEY_Escape});
  EXPECT_TRUE(RunUntil([&] { return Title() == "escape"; }));
  EXPECT_EQ(loads, 0);
  g_signal_handler_disconnect(engine->web_view(), handler);
  EXPECT_EQ(engine->CurrentAddress(), form);
}

// While a save runs, every key that would start something is refused: while
// its dialog is open and while the capture runs, the controls and the view
// are insensitive.
TEST_F(WindowKeysTest, KeysAreRefusedWhileASaveRuns) {
  const std::string first = WritePage("first.html", "<!DOCTYPE html><p>first");
  const std::string page = WritePage("long.html",
                                     "<!DOCTYPE html><body style='height:20000px;"
                                     "background:linear-gradient(red,blue)'>");
  Open(first);
  Open(page);
  ASSERT_TRUE(RunUntil([&] { return window->back_button().is_sensitive(); }));
  int loads = 0;
  const gulong handler = g_signal_connect_swapped(
      engine->web_view(), "load-changed", G_CALLBACK(+[](int* count, WebKitLoadEvent event) {
        if (event == WEBKIT_LOAD_STARTED) ++*count;
      }),
      &loads);
  const auto press_all = [&] {
    for (auto keys : {std::initializer_list<unsigned>{GDK_KEY_Control_L, GDK_KEY_s},
                      {GDK_KEY_F5},
                      {GDK_KEY_Alt_L, GDK_KEY_Left},
                      {GDK_KEY_Control_L, GDK_KEY_l},
                      {GDK_KEY_Control_L, GDK_KEY_w}}) {
      testing::PressKeys(display(), keys);
    }
  };
  CaptureProgress& progress = window->capture_progress();
  progress.delay = std::chrono::milliseconds(0);
  bool pressed = false;
  sigc::connection mapped = progress.signal_map().connect([&] {
    Glib::signal_idle().connect_once([&] {
      pressed = window->saving() && !View().is_sensitive() &&
                !window->picture_button().is_sensitive() && !Address().is_sensitive();
      press_all();
    });
  });
  const std::string target = config.folder() + "/long.bmp";
  for (int i = 0; i < 2; ++i) {
    dialogs.save_script.push_back([&, i](std::string& name, int& index) {
      if (i == 0) {
        press_all();
        testing::RunUntilIdle();
      }
      name = target;
      index = 1;
      return true;
    });
  }
  window->OnSavePicture();
  WaitSaved();
  mapped.disconnect();
  testing::RunUntilIdle();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(dialogs.save_dialog_inputs.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(loads, 0);
  EXPECT_TRUE(window->get_visible());
  EXPECT_FALSE(Address().has_focus());
  g_signal_handler_disconnect(engine->web_view(), handler);
}

// A server that never answers: the address box shows the load with a bar and
// a stop icon; Escape or a click on the icon stops it, and the old page stays.
TEST_F(WindowKeysTest, ALoadIsShownAndStoppedByEscapeOrTheIcon) {
  testing::LoopbackServer server;
  server.Hold("/never");
  // A local page: the address goes to a web process of its own.
  const std::string old = WritePage("old.html", "<!DOCTYPE html><title>old</title>");
  const auto shows_loading = [&] {
    return Address().get_progress_fraction() > 0 &&
           Address().get_icon_name(Gtk::ENTRY_ICON_SECONDARY) == "process-stop-symbolic";
  };
  for (bool by_key : {true, false}) {
    SCOPED_TRACE(by_key ? "Escape" : "the stop icon");
    Open(old);
    EXPECT_TRUE(RunUntil([&] { return !shows_loading(); }));
    window->address_box().get_entry()->set_text(server.Url("/never"));
    window->OnGo();
    ASSERT_TRUE(RunUntil(shows_loading));
    EXPECT_EQ(Address().get_icon_tooltip_text(Gtk::ENTRY_ICON_SECONDARY), "停止加载（Esc）");
    if (by_key) {
      ClickIn(View(), 300, 300);
      Press({GDK_KEY_Escape});
    } else {
      const Gdk::Rectangle icon = Address().get_icon_area(Gtk::ENTRY_ICON_SECONDARY);
      ClickIn(Address(), icon.get_x() + icon.get_width() / 2, icon.get_y() + icon.get_height() / 2);
    }
    EXPECT_TRUE(RunUntil([&] {
      return !webkit_web_view_is_loading(engine->web_view()) && !shows_loading() &&
             Address().get_progress_fraction() == 0;
    })) << webkit_web_view_is_loading(engine->web_view())
        << shows_loading() << Address().get_progress_fraction();
    EXPECT_TRUE(RunUntil([&] { return Title() == "old"; }));
  }
}

// A window that goes while it saves (the program ends) takes the save with it,
// and the save puts the window's controls back on its way out, while they are
// still there.
TEST_F(WindowKeysTest, AWindowThatGoesWhileItSavesEndsTheSave) {
  testing::LoopbackServer server;
  Open(WritePage("held.html",
                 "<!DOCTYPE html><title>held</title>" + testing::HoldingScript(server)));
  dialogs.save_script.push_back([&](std::string& name, int& index) {
    name = config.folder() + "/held.png";
    index = 3;
    return true;
  });
  ASSERT_TRUE(testing::StartHold(engine->web_view()));
  window->OnSavePicture();
  // The capture waits for the held page, the controls insensitive meanwhile.
  ASSERT_TRUE(RunUntil([&] { return !window->picture_button().is_sensitive(); }));
  CloseWindow();  // GLib criticals are fatal here
}

// The picture button while a page loads asks first: Cancel saves nothing,
// the other answer saves what is shown, and a load that ends meanwhile lets
// the save go on by itself.
TEST_F(WindowKeysTest, APictureAskedForWhileAPageLoadsIsAskedAbout) {
  testing::LoopbackServer server;
  server.Hold("/never");
  server.Put("/slow", {"text/html", "<!DOCTYPE html><title>slow</title>", 1500});
  const std::string old = WritePage("old.html", "<!DOCTYPE html><title>old</title>");
  const std::string kQuestion =
      "网页还在加载。现在保存，图片是窗口里正在显示的内容。\n\n"
      "网页加载完时会自动接着保存；按“取消”则不保存。";
  const struct {
    const char* name;
    const char* path;
    bool answer;
    bool saved;
  } cases[] = {{"cancel", "/never", false, false},
               {"save what is shown", "/never", true, true},
               {"loaded meanwhile", "/slow", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(old);
    const std::string target = config.folder() + "/" + c.name + ".bmp";
    dialogs.save_script.clear();
    dialogs.save_script.push_back([&](std::string& name, int& index) {
      name = target;
      index = 1;
      return true;
    });
    const size_t save_dialogs = dialogs.save_dialog_inputs.size();
    dialogs.questions.clear();
    window->address_box().get_entry()->set_text(server.Url(c.path));
    window->OnGo();
    ASSERT_TRUE(RunUntil([&] { return webkit_web_view_is_loading(engine->web_view()); }));
    testing::HeldQuestion question;
    dialogs.held = &question;
    Gtk::Widget& picture = *window->picture_button().get_child();
    ClickIn(picture, picture.get_allocated_width() / 2, picture.get_allocated_height() / 2);
    ASSERT_TRUE(RunUntil([&] { return question.open(); }));
    if (std::string(c.path) == "/slow") {
      EXPECT_TRUE(RunUntil([&] { return !question.open(); }));  // answered by the load's end
    } else {
      question.Answer(c.answer);
    }
    dialogs.held = nullptr;
    WaitSaved();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, kQuestion);
    EXPECT_EQ(dialogs.questions[0].yes, "保存显示的内容");
    EXPECT_EQ(dialogs.questions[0].no, "取消");
    EXPECT_EQ(dialogs.questions[0].owner, window.get());
    EXPECT_EQ(dialogs.save_dialog_inputs.size(), save_dialogs + (c.saved ? 1 : 0));
    EXPECT_EQ(std::filesystem::exists(target), c.saved);
    engine->Stop();
  }
}

}  // namespace
}  // namespace vidrelle
