/*
 * Input is faked by queuing XTest requests on the X connection that GDK itself uses, then calling
 * XSync so the server has handled them before the function returns. Clicks on a widget are
 * narrowed down step by step: its middle becomes a point in the widget, then a point on the
 * screen, which is where the pointer is sent. Text is typed by turning it into key names first and
 * passing those to the key presser.
 */
#include "pointer_click_x11.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <iterator>

namespace vidrelle::testing {

void ClickPointerAt(GdkDisplay* display, int x, int y) {
  Display* x_display = GDK_DISPLAY_XDISPLAY(display);
  // Screen -1 means the screen the pointer is already on.
  XTestFakeMotionEvent(x_display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(x_display, 1, True, CurrentTime);
  XTestFakeButtonEvent(x_display, 1, False, CurrentTime);
  XSync(x_display, False);
}

bool ClickPointerIn(GtkWidget* widget, int x, int y) {
  GdkWindow* own_window = gtk_widget_get_window(widget);
  // A widget without a window of its own returns its parent's, so a viewable window alone does not
  // prove the widget is mapped.
  if (!gtk_widget_get_mapped(widget) || !own_window || !gdk_window_is_viewable(own_window)) {
    return false;
  }
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GdkWindow* top_window = gtk_widget_get_window(top);
  int top_x = 0, top_y = 0;
  if (!top_window || !gtk_widget_translate_coordinates(widget, top, x, y, &top_x, &top_y)) {
    return false;
  }
  int origin_x = 0, origin_y = 0;
  // With the toplevel's window at (100, 50) and the point at (25, 35) inside it, the click lands
  // at (125, 85).
  gdk_window_get_origin(top_window, &origin_x, &origin_y);
  ClickPointerAt(gtk_widget_get_display(widget), origin_x + top_x, origin_y + top_y);
  return true;
}

bool ClickPointerOn(GtkWidget* widget) {
  return ClickPointerIn(widget, gtk_widget_get_allocated_width(widget) / 2,
                        gtk_widget_get_allocated_height(widget) / 2);
}

void PressKeys(GdkDisplay* display, const std::vector<std::string>& keys) {
  Display* x_display = GDK_DISPLAY_XDISPLAY(display);
  for (const std::string& key : keys) {
    std::string name = key;
    std::vector<KeyCode> held;
    if (name.rfind("Control+", 0) == 0) {
      held.push_back(XKeysymToKeycode(x_display, XK_Control_L));
      name = name.substr(8);
    }
    // A capital shares its keycode with the small letter, so only Shift tells them apart. The size
    // check keeps names such as "Return" from getting Shift.
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') {
      held.push_back(XKeysymToKeycode(x_display, XK_Shift_L));
    }
    const KeyCode code = XKeysymToKeycode(x_display, XStringToKeysym(name.c_str()));
    for (KeyCode modifier : held) XTestFakeKeyEvent(x_display, modifier, True, CurrentTime);
    XTestFakeKeyEvent(x_display, code, True, CurrentTime);
    XTestFakeKeyEvent(x_display, code, False, CurrentTime);
    for (KeyCode modifier : held) XTestFakeKeyEvent(x_display, modifier, False, CurrentTime);
  }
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

std::vector<std::string> KeysOf(const std::string& text) {
  std::vector<std::string> keys;
  // "a-1" gives "a", "minus", "1": letters and digits are their own key names, punctuation is not.
  for (char c : text) {
    switch (c) {
      case '.':
        keys.push_back("period");
        break;
      case '-':
        keys.push_back("minus");
        break;
      case '/':
        keys.push_back("slash");
        break;
      default:
        keys.push_back(std::string(1, c));
    }
  }
  return keys;
}

}  // namespace vidrelle::testing
