#include "ui/style.h"

#include <gtkmm.h>

#include <set>

namespace vidrelle {

void InstallStyle(const char* css) {
  static std::set<const char*> installed;
  if (!installed.insert(css).second) return;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace vidrelle
