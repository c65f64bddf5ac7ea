// Test entry for suites that need GTK: they need a display, which `make test`
// provides with Xvfb.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "browser/webkit_browser_gtk.h"

namespace {

const char* Field(const GLogField* fields, gsize count, const char* key) {
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, key) == 0 && fields[i].length < 0) {
      return static_cast<const char*>(fields[i].value);
    }
  }
  return "";
}

// Warnings GTK gives about its own doing, whatever the program does.
bool KnownGtkWarning(GLogLevelFlags level, const GLogField* fields, gsize count) {
  if (!(level & G_LOG_LEVEL_WARNING) || std::strcmp(Field(fields, count, "GLIB_DOMAIN"), "Gtk")) {
    return false;
  }
  // A combo box's list opened by a call (the tests' popup(), an accessibility
  // action) has no input event behind it, and GTK asks for one.
  return std::strcmp(Field(fields, count, "MESSAGE"), "no trigger event for menu popup") == 0;
}

// A warning or critical from GLib, GTK or the engine's side in this process
// means a call of ours went wrong (a widget destroyed in the wrong order, a
// bad argument), so it ends the run, as in WebKit's own API tests. Messages
// reach this writer from the old and the structured logging calls alike.
GLogWriterOutput WriteLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const GLogWriterOutput written = g_log_writer_default(level, fields, count, nullptr);
  if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) &&
      !KnownGtkWarning(level, fields, count)) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "Fatal %s message from %s in %s.%s\n",
                 (level & G_LOG_LEVEL_CRITICAL) ? "critical" : "warning",
                 Field(fields, count, "GLIB_DOMAIN"), test ? test->test_suite_name() : "(none)",
                 test ? test->name() : "(none)");
    std::fflush(stderr);
    std::abort();
  }
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  g_log_set_writer_func(WriteLog, nullptr, nullptr);
  // The engine keeps site data in the user's folders: tests use their own,
  // unless a test that runs this program again has chosen them.
  std::string site_folders;
  if (!std::getenv("VIDRELLE_TEST_SITE_FOLDERS")) {
    char pattern[] = "/tmp/vidrelle-site-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    site_folders = pattern;
    setenv("XDG_DATA_HOME", (site_folders + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (site_folders + "/cache").c_str(), 1);
    // The driver's shader cache there too, also for the program runs that
    // choose other folders: the engine's processes after the first compile
    // their shaders no more.
    setenv("MESA_SHADER_CACHE_DIR", (site_folders + "/shaders").c_str(), 1);
  } else {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);  // the driver writes no cache of its own
  }
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("GTK_IM_MODULE", "none", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "No X display: run under xvfb-run (make test does)\n");
    return 1;
  }
  Gtk::Main::init_gtkmm_internals();
  // Each test makes its own browsers; starting a web process for each would
  // cost more than most tests do with it.
  vidrelle::browser::WebKitBrowser::ShareWebProcesses();
  const int result = RUN_ALL_TESTS();
  if (!site_folders.empty()) std::filesystem::remove_all(site_folders);
  return result;
}
