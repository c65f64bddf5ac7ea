#include "pointer_click_x11.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace vidrelle::testing {

void ClickPointerAt(GdkDisplay* display, int x, int y) {
  Display* x_display = GDK_DISPLAY_XDISPLAY(display);
  XTestFakeMotionEvent(x_display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(x_display, 1, True, CurrentTime);
  XTestFakeButtonEvent(x_display, 1, False, CurrentTime);
  XSync(x_display, False);
}

}  // namespace vidrelle::testing
