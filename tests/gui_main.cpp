// Test entry for suites that need GTK: they need a display, which `make test`
// provides with Xvfb.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The engine keeps site data in the user's folders: tests use their own,
  // unless a test that runs this program again has chosen them.
  std::string site_folders;
  if (!std::getenv("VIDRELLE_TEST_SITE_FOLDERS")) {
    char pattern[] = "/tmp/vidrelle-site-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    site_folders = pattern;
    setenv("XDG_DATA_HOME", (site_folders + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (site_folders + "/cache").c_str(), 1);
  }
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);  // the driver writes no cache of its own
  setenv("GTK_IM_MODULE", "none", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "No X display: run under xvfb-run (make test does)\n");
    return 1;
  }
  Gtk::Main::init_gtkmm_internals();
  const int result = RUN_ALL_TESTS();
  if (!site_folders.empty()) std::filesystem::remove_all(site_folders);
  return result;
}
