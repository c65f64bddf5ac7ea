// A click of the pointer and keys pressed, made by the X server's test
// extension, so they reach the program as a user's do. Kept apart: Xlib's macros clash with C++
// headers.
#pragma once

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace vidrelle::testing {

// Moves the pointer to (x, y) on the screen, presses and releases its first
// button, and waits until the server has sent every event that caused.
void ClickPointerAt(GdkDisplay* display, int x, int y);

// A click at (x, y) of `widget`'s own area, wherever its window stands; false,
// with no click, while the widget is not on the screen (unmapped, or in a
// window not shown yet).
bool ClickPointerIn(GtkWidget* widget, int x, int y);

// A click on the middle of `widget`.
bool ClickPointerOn(GtkWidget* widget);

// Presses and releases the key of each X key name in turn ("a", "period",
// "Return"); "Control+a" holds Control, and a capital letter Shift, meanwhile.
void PressKeys(GdkDisplay* display, const std::vector<std::string>& keys);

// The key names that type `text` (letters, digits and ".-/").
std::vector<std::string> KeysOf(const std::string& text);

// Moves the pointer to (x, y) without a click.
void MovePointerTo(GdkDisplay* display, int x, int y);

// Presses the keys (GDK key values, modifiers first) in order, releases them
// in the opposite order, and waits until the server has sent every event that
// caused. The keys go where the server's keyboard focus is.
void PressKeys(GdkDisplay* display, std::initializer_list<unsigned> keyvals);

}  // namespace vidrelle::testing
