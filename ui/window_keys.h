// The keys a browser's user expects of the main window. Each is tied to the
// control it stands for, so GTK refuses it whenever that control is
// insensitive (as while a save runs); keys not listed here reach the page.
#pragma once

#include <gtkmm.h>

#include <functional>

namespace vidrelle {

struct BrowserKeyTargets {
  Gtk::Entry& address;       // Ctrl+L, F6, Alt+D: focused with its text selected
  Gtk::ToolButton& back;     // Alt+Left
  Gtk::ToolButton& forward;  // Alt+Right
  Gtk::ToolButton& refresh;  // F5, Ctrl+R
  Gtk::ToolButton& picture;  // Ctrl+S
  // Escape: true when a load was stopped; otherwise the key goes on to the page.
  std::function<bool()> stop;
  // Ctrl+W, Ctrl+Q: closes as the close box does.
  std::function<void()> close;
};

// Puts the keys on `window`; the group lives as long as the window holds it.
void InstallBrowserKeys(Gtk::Window& window, const BrowserKeyTargets& targets);

}  // namespace vidrelle
