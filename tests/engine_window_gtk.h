// The main window over the real engine, for the tests that drive it as a user
// does: shown, with the product page loaded (or loading, for a test that opens
// its own at once); the view is checked to be freed with the windows when the
// test ends.
#pragma once

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "app/data_dir.h"
#include "browser/webkit_browser_gtk.h"
#include "pointer_click_x11.h"
#include "ui_support_gtk.h"

namespace vidrelle::testing {

class EngineWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    ShowWindow();
    ASSERT_TRUE(WaitLoaded(kProductPageAddress));
  }
  // Makes the engine and the windows over it and shows the main window, which
  // begins to load the product page.
  void ShowWindow() {
    WindowTest::SetUp();
    static bool registered = false;
    if (!registered) browser::WebKitBrowser::RegisterAppScheme(ProductPageFolder());
    registered = true;
    engine = std::make_unique<browser::WebKitBrowser>();
    StartWindow(*engine, engine->widget());
    freed.Watch(engine->web_view(), "the web view");
    window->show();
  }
  void TearDown() override {
    CloseWindow();
    engine.reset();
    freed.Verify();
  }

  // Keys go where the server's focus is: the window, with the pointer over it.
  // Clicked where things stay: in the window laid out at its final size.
  void TakeInput() {
    ASSERT_TRUE(RunUntil([&] { return LaidOutMaximised(*window); }));
    window->present();
    int x = 0, y = 0;
    window->get_window()->get_origin(x, y);
    MovePointerTo(display(), x + 5, y + 5);
    ASSERT_TRUE(RunUntil([&] { return window->has_toplevel_focus(); }));
  }
  GdkDisplay* display() { return window->get_display()->gobj(); }
  // Presses the keys through the X server and handles every event they caused.
  void Press(std::initializer_list<unsigned> keys) {
    PressKeys(display(), keys);
    RunUntilIdle();
  }
  Gtk::Widget& View() { return *Glib::wrap(GTK_WIDGET(engine->web_view())); }

  // Runs the main loop until the view shows `uri`, loaded.
  bool WaitLoaded(const std::string& uri) {
    return RunUntil([&] {
      const char* current = webkit_web_view_get_uri(engine->web_view());
      return current && uri == current && !webkit_web_view_is_loading(engine->web_view());
    });
  }
  // Writes `html` to the file `name` in the settings folder; its address.
  std::string WritePage(const std::string& name, const std::string& html) {
    const std::string path = config.folder() + "/" + name;
    config.Write(path, html);
    return "file://" + path;
  }
  // Saves through the picture button with a scripted save dialog, and runs
  // the main loop until the save has ended.
  void SaveVia(const std::string& path, int filter_index) {
    dialogs.save_script.push_back([=](std::string& name, int& index) {
      name = path;
      index = filter_index;
      return true;
    });
    window->OnSavePicture();
    WaitSaved();
  }
  // Runs the main loop until no save runs.
  void WaitSaved() {
    ASSERT_TRUE(RunUntil([&] { return !window->saving(); }, kSaveLimitMs)) << "the save goes on";
  }
  static constexpr int kSaveLimitMs = 300000;

  std::unique_ptr<browser::WebKitBrowser> engine;
};

}  // namespace vidrelle::testing
