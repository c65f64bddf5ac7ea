/*
 * Looks a style sheet up by path in the compiled-in resource and attaches it to the default screen
 * through a new CSS provider, at most once per name.
 */
#include "ui/style.h"

#include <gio/gio.h>
#include <gtkmm.h>

#include <set>
#include <stdexcept>
#include <string>

extern "C" {
#include "ui_resources.h"  // generated from ui/resources/ui.gresource.xml
}

namespace vidrelle {

void InstallStyle(const char* name) {
  static std::set<std::string> installed;
  if (!installed.insert(name).second) return;
  const std::string path = std::string("/vidrelle/ui/") + name;
  GBytes* bytes = g_resource_lookup_data(vidrelle_ui_get_resource(), path.c_str(),
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) throw std::logic_error("The program has no resource " + path);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The data belongs to the GBytes, so it is copied before the unref; the explicit size makes a
  // terminating null unnecessary.
  const std::string css(data, size);
  g_bytes_unref(bytes);
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace vidrelle
