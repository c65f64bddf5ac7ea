// The main window over the real engine, made as start-up makes it, for the
// tests that drive it as a user does: a settings folder and scripted dialogs
// of the test's own, the window shown with the product page loaded, and the
// view and the windows checked to be freed when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app/data_dir.h"
#include "browser/webkit_browser_gtk.h"
#include "freed_check_gtk.h"
#include "platform/application_gtk.h"
#include "ui/custom_width_dialog.h"
#include "ui/main_window.h"
#include "ui_support_gtk.h"

namespace vidrelle::testing {

class EngineWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application::Initialize();
    static bool registered = false;
    if (!registered) browser::WebKitBrowser::RegisterAppScheme(ProductPageFolder());
    registered = true;
    engine = std::make_unique<browser::WebKitBrowser>();
    window = std::make_unique<MainWindow>(*engine, engine->widget());
    width_dialog = std::make_unique<CustomWidthDialog>(*window);
    window->SetWidthDialog(width_dialog.get());
    freed.Watch(engine->web_view(), "the web view");
    freed.Watch(window->gobj(), "the main window");
    freed.Watch(window->capture_progress().gobj(), "the progress window");
    freed.Watch(width_dialog->gobj(), "the custom width dialog");
    window->show();
    ASSERT_TRUE(WaitLoaded(kProductPageAddress));
  }
  void TearDown() override {
    width_dialog.reset();
    window.reset();
    engine.reset();
    freed.Verify();
  }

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
  // Saves through the picture button with a scripted save dialog.
  void SaveVia(const std::string& path, int filter_index) {
    dialogs.save_script.push_back([=](std::string& name, int& index) {
      name = path;
      index = filter_index;
      return true;
    });
    window->OnSavePicture();
  }

  FreedCheck freed;
  TempConfig config;
  ScriptedDialogs dialogs;
  std::unique_ptr<browser::WebKitBrowser> engine;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<CustomWidthDialog> width_dialog;
};

}  // namespace vidrelle::testing
