#include "ui/window_keys.h"

#include <utility>

namespace vidrelle {

namespace {

using Handler = std::function<bool()>;

gboolean RunHandler(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer handler) {
  return (*static_cast<Handler*>(handler))();
}

// A key of the window's own; the handler's false lets the key go on to the focus.
void Connect(const Glib::RefPtr<Gtk::AccelGroup>& group, guint key, Gdk::ModifierType mods,
             Handler handler) {
  GClosure* closure =
      g_cclosure_new(G_CALLBACK(RunHandler), new Handler(std::move(handler)),
                     [](gpointer handler, GClosure*) { delete static_cast<Handler*>(handler); });
  gtk_accel_group_connect(group->gobj(), key, GdkModifierType(mods), GtkAccelFlags(0), closure);
}

// A widget accelerator: GTK runs the button's click only while it can be
// clicked, so a disabled Back or a save under way refuses the key.
void ClickOn(Gtk::ToolButton& button, const Glib::RefPtr<Gtk::AccelGroup>& group, guint key,
             Gdk::ModifierType mods) {
  button.add_accelerator("clicked", group, key, mods, Gtk::AccelFlags(0));
}

}  // namespace

void InstallBrowserKeys(Gtk::Window& window, const BrowserKeyTargets& targets) {
  auto group = Gtk::AccelGroup::create();
  window.add_accel_group(group);
  constexpr auto kNone = Gdk::ModifierType(0);
  constexpr auto kCtrl = Gdk::CONTROL_MASK;
  constexpr auto kAlt = Gdk::MOD1_MASK;

  Gtk::Entry& address = targets.address;
  const Handler focus_address = [&address] {
    // As GTK would judge a widget accelerator of the box.
    if (!address.is_sensitive() || !address.get_is_drawable()) return false;
    address.grab_focus();
    address.select_region(0, -1);
    return true;
  };
  Connect(group, GDK_KEY_l, kCtrl, focus_address);
  Connect(group, GDK_KEY_F6, kNone, focus_address);
  Connect(group, GDK_KEY_d, kAlt, focus_address);

  ClickOn(targets.back, group, GDK_KEY_Left, kAlt);
  ClickOn(targets.forward, group, GDK_KEY_Right, kAlt);
  ClickOn(targets.refresh, group, GDK_KEY_F5, kNone);
  ClickOn(targets.refresh, group, GDK_KEY_r, kCtrl);
  ClickOn(targets.picture, group, GDK_KEY_s, kCtrl);

  Connect(group, GDK_KEY_Escape, kNone, targets.stop);
  const Handler close = [close = targets.close] {
    close();
    return true;
  };
  Connect(group, GDK_KEY_w, kCtrl, close);
  Connect(group, GDK_KEY_q, kCtrl, close);
}

}  // namespace vidrelle
