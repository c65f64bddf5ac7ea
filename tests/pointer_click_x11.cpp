#include "pointer_click_x11.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <iterator>

namespace vidrelle::testing {

void ClickPointerAt(GdkDisplay* display, int x, int y) {
  Display* x_display = GDK_DISPLAY_XDISPLAY(display);
  XTestFakeMotionEvent(x_display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(x_display, 1, True, CurrentTime);
  XTestFakeButtonEvent(x_display, 1, False, CurrentTime);
  XSync(x_display, False);
}

void MovePointerTo(GdkDisplay* display, int x, int y) {
  Display* x_display = GDK_DISPLAY_XDISPLAY(display);
  XTestFakeMotionEvent(x_display, -1, x, y, CurrentTime);
  XSync(x_display, False);
}

void PressKeys(GdkDisplay* display, std::initializer_list<unsigned> keyvals) {
  Display* x_display = GDK_DISPLAY_XDISPLAY(display);
  // GDK's key values are the X key symbols.
  for (unsigned keyval : keyvals) {
    XTestFakeKeyEvent(x_display, XKeysymToKeycode(x_display, keyval), True, CurrentTime);
  }
  for (auto key = std::rbegin(keyvals); key != std::rend(keyvals); ++key) {
    XTestFakeKeyEvent(x_display, XKeysymToKeycode(x_display, *key), False, CurrentTime);
  }
  XSync(x_display, False);
}

}  // namespace vidrelle::testing
