#include "app/capture_command_gtk.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/offscreenwindow.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <system_error>

#include "app/data_dir.h"
#include "browser/engine_wait_gtk.h"
#include "browser/page_load_gtk.h"
#include "capture/save_picture.h"
#include "platform/scroll_bar.h"
#include "platform/settings_dir.h"

namespace vidrelle {

namespace {

// How long the view may take to get its width: a layout pass, normally.
constexpr int kViewWidthTimeLimitMs = 5000;

void Fail(const std::string& text) { std::cerr << "vidrelle：" << text << "\n"; }

// The engine's limit for one call, shortened by $VIDRELLE_REPLY_LIMIT_MS
// (1000 up to the default) so that tests of a page that never answers need not
// wait the whole limit out; anything else leaves the default.
void TakeReplyLimitFromEnvironment(browser::WebKitBrowser& browser) {
  const char* text = std::getenv("VIDRELLE_REPLY_LIMIT_MS");
  if (!text || !*text) return;
  char* end = nullptr;
  errno = 0;
  const long ms = std::strtol(text, &end, 10);
  if (errno || *end || ms < 1000 || ms > browser::WebKitBrowser::kReplyTimeLimitMs) return;
  browser.SetReplyTimeLimit(int(ms));
}

// Writes straight to a file descriptor, unbuffered like std::cerr.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    std::streamsize done = 0;
    while (done < size) {
      const ssize_t n = write(fd_, text + done, size_t(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    return done;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

 private:
  int fd_;
};

int g_own_stderr = STDERR_FILENO;

// Only a library's fatal error is told, as the last word of a run that ends.
GLogWriterOutput WriteFatalOnly(GLogLevelFlags level, const GLogField* fields, gsize count,
                                gpointer) {
  if (level & G_LOG_LEVEL_ERROR) {
    gchar* line = g_log_writer_format_fields(level, fields, count, FALSE);
    const std::string text = std::string(line) + "\n";
    g_free(line);
    if (write(g_own_stderr, text.data(), text.size()) < 0) return G_LOG_WRITER_UNHANDLED;
  }
  return G_LOG_WRITER_HANDLED;
}

// The standard error output carries the program's own lines only. The
// libraries' messages, and everything the engine's processes print (they
// inherit descriptor 2), go nowhere; std::cerr keeps the real stream.
void QuietLibraries() {
  const int own = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (own < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) {
    if (own >= 0) close(own);
    if (null >= 0) close(null);
    return;  // the messages then stay where they were
  }
  close(null);
  g_own_stderr = own;
  static DescriptorBuffer buffer(own);
  std::cerr.rdbuf(&buffer);
  g_log_set_writer_func(WriteFatalOnly, nullptr, nullptr);
}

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

// Loads the page at the browser's width and writes its picture; false after a failure.
bool LoadAndSave(browser::WebKitBrowser& browser, const CaptureRequest& request, int width) {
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

// Loads the page at one width and writes its picture; false after a failure.
bool SaveAtWidth(browser::WebKitBrowser& browser, const CaptureRequest& request, int width) {
  // The browser inside the simulated screen is its width - 8 wide, as in the window.
  browser.widget().set_size_request(width - 8, kCommandLineViewHeight);
  if (!WaitForViewWidth(browser, width - 8 - 2 * browser::WebKitBrowser::kFrameWidth)) {
    Fail("无法把浏览器设为 " + std::to_string(width) + " 像素宽");
    return false;
  }
  if (!LoadAndSave(browser, request, width)) {
    // The page may be left running a script forever; its process would
    // outlive the program until its own watchdog ends it.
    webkit_web_view_terminate_web_process(browser.web_view());
    return false;
  }
  return true;
}

}  // namespace

int RunCaptureCommand(const CaptureRequest& request) {
  const char* debug = g_getenv("G_MESSAGES_DEBUG");
  if (!request.verbose && !(debug && *debug)) QuietLibraries();
  // Drawn offscreen, the page needs no accessibility bridge: none for GTK, and
  // an empty bus address for the engine's web processes, which inherit it.
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("WEBKIT_A11Y_BUS_ADDRESS", "", 1);
  if (!gtk_init_check(nullptr, nullptr)) {
    Fail("没有图形显示，无法载入网页；请在虚拟 X 服务器中运行：xvfb-run -a vidrelle ...");
    return 1;
  }
  Gtk::Main::init_gtkmm_internals();
  browser::WebKitBrowser::RegisterAppScheme(ProductPageFolder());
  browser::WebKitBrowser browser;
  TakeReplyLimitFromEnvironment(browser);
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
