// A click of the pointer made by the X server's test extension, so it reaches
// the program as a user's does. Kept apart: Xlib's macros clash with C++ headers.
#pragma once

#include <gdk/gdk.h>

namespace vidrelle::testing {

// Moves the pointer to (x, y) on the screen, presses and releases its first
// button, and waits until the server has sent every event that caused.
void ClickPointerAt(GdkDisplay* display, int x, int y);

}  // namespace vidrelle::testing
