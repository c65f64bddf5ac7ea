// Kept apart: the X11 headers define names such as Button1 that clash with ours,
// and they must come after the gtkmm headers.
// clang-format off
#include "platform/window_manager_gtk.h"
#include <gdk/gdkx.h>
// clang-format on

namespace vidrelle {

bool WindowManagerMaximises(Gtk::Window& window) {
  auto screen = window.get_screen();
  if (!screen) return false;
  GdkScreen* gscreen = screen->gobj();
  if (!GDK_IS_X11_SCREEN(gscreen)) return true;
  return gdk_x11_screen_supports_net_wm_hint(
      gscreen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT"));
}

Glib::RefPtr<Gdk::Monitor> MonitorOf(Gtk::Window* window) {
  auto display = Gdk::Display::get_default();
  Glib::RefPtr<Gdk::Monitor> monitor;
  if (window != nullptr && window->get_window()) {
    monitor = display->get_monitor_at_window(window->get_window());
  }
  if (!monitor) monitor = display->get_primary_monitor();
  if (!monitor && display->get_n_monitors() > 0) monitor = display->get_monitor(0);
  return monitor;
}

void OfferOnlyMoveAndClose(Gtk::Window& window) {
  auto apply = [&window] {
    Glib::RefPtr<Gdk::Window> own = window.get_window();
    if (!own) return;
    own->set_functions(Gdk::FUNC_MOVE | Gdk::FUNC_CLOSE);
    own->set_decorations(Gdk::DECOR_BORDER | Gdk::DECOR_TITLE | Gdk::DECOR_MENU);
  };
  if (window.get_realized()) {
    apply();
  } else {
    window.signal_realize().connect(apply);
  }
}

}  // namespace vidrelle
