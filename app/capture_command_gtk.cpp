#include "app/capture_command_gtk.h"

#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/offscreenwindow.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <system_error>

#include "app/data_dir.h"
#include "browser/engine_wait_gtk.h"
#include "browser/page_load_gtk.h"
#include "capture/save_picture.h"
#include "platform/settings_dir.h"

namespace vidrelle {

namespace {

// How long the view may take to get its width: a layout pass, normally.
constexpr int kViewWidthTimeLimitMs = 5000;

void Fail(const std::string& text) { std::cerr << "vidrelle：" << text << "\n"; }

// The default width reads the settings file but never creates its folder.
int DefaultWidth() {
  std::string folder;
  try {
    folder = SettingsFolderPath();
  } catch (const std::system_error&) {
    // No home folder: no settings either.
  }
  return StoredPresetWidth(folder.empty() ? "" : folder + "/" + kSettingsFileName);
}

// Runs the main loop until the web view has the size it was given.
bool WaitForViewWidth(browser::WebKitBrowser& browser, int width) {
  GtkWidget* view = GTK_WIDGET(browser.web_view());
  return browser::RunLoopUntil([&] { return gtk_widget_get_allocated_width(view) == width; },
                               kViewWidthTimeLimitMs);
}

// Loads the page at one width and writes its picture; false after a failure.
bool SaveAtWidth(browser::WebKitBrowser& browser, const CaptureRequest& request, int width) {
  // The browser inside the simulated screen is its width - 8 wide, as in the window.
  browser.widget().set_size_request(width - 8, kCommandLineViewHeight);
  if (!WaitForViewWidth(browser, width - 8 - 2 * browser::WebKitBrowser::kFrameWidth)) {
    Fail("无法把浏览器设为 " + std::to_string(width) + " 像素宽");
    return false;
  }
  const int time_limit_ms = int(std::lround(request.wait_seconds * 1000));
  const browser::PageLoad load = browser::LoadPage(browser, request.address, time_limit_ms);
  if (load.outcome == browser::PageLoad::Outcome::TimedOut) {
    std::ostringstream seconds;
    seconds << request.wait_seconds;
    Fail("网页在 " + seconds.str() + " 秒内没有载入完成：" + request.address);
    return false;
  }
  if (load.outcome == browser::PageLoad::Outcome::Failed) {
    Fail("无法载入 " + request.address + "：" + load.error);
    return false;
  }
  if (load.http_status >= 400) {
    Fail("服务器对 " + request.address + " 的回答是 " + std::to_string(load.http_status) + " " +
         load.http_reason + "；保存的是这个错误页");
  }
  const std::string path = OutputPathForWidth(request.output, width);
  try {
    if (!capture::SaveDocumentPicture(browser, path, request.type, VerticalScrollBarWidth)) {
      Fail("无法保存 " + path + "：这个网页没有可保存的文档");
      return false;
    }
  } catch (const capture::SaveError& e) {
    Fail(path + "：" + capture::SaveErrorMessage(e));
    return false;
  }
  std::cout << "已保存 " << path << "（模拟屏幕宽度 " << width << " 像素）" << std::endl;
  return true;
}

}  // namespace

int RunCaptureCommand(const CaptureRequest& request) {
  if (!gtk_init_check(nullptr, nullptr)) {
    Fail("没有图形显示，无法载入网页；请在虚拟 X 服务器中运行：xvfb-run -a vidrelle ...");
    return 1;
  }
  Gtk::Main::init_gtkmm_internals();
  browser::WebKitBrowser::RegisterAppScheme(ProductPageFolder());
  browser::WebKitBrowser browser;
  // Never shown on any screen, yet realised and laid out at the width it is given,
  // which the engine needs to lay the page out and render it.
  Gtk::OffscreenWindow window;
  window.add(browser.widget());
  window.show_all();
  const std::vector<int> widths =
      request.widths.empty() ? std::vector<int>{DefaultWidth()} : request.widths;
  int failures = 0;
  for (int width : widths) {
    if (!SaveAtWidth(browser, request, width)) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace vidrelle
