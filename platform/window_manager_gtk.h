// What the window manager and the monitors offer a window.
#pragma once

#include <gdkmm/monitor.h>
#include <gtkmm/window.h>

namespace vidrelle {

// False on a bare X server, where no window manager maximises windows.
bool WindowManagerMaximises(Gtk::Window& window);

// The monitor `window` is on; without a realised window the primary monitor, or
// the first when none is primary; null when the display has no monitor.
Glib::RefPtr<Gdk::Monitor> MonitorOf(Gtk::Window* window);

// Once `window` is realised, the window manager offers moving and closing only:
// no minimise, maximise or resize boxes, as befits a dialog.
void OfferOnlyMoveAndClose(Gtk::Window& window);

}  // namespace vidrelle
