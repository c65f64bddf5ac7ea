// Test entry for suites that need GTK: they need a display, which `make test`
// provides with Xvfb.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("GTK_IM_MODULE", "none", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "No X display: run under xvfb-run (make test does)\n");
    return 1;
  }
  Gtk::Main::init_gtkmm_internals();
  return RUN_ALL_TESTS();
}
