/*
 * Sets the user agent, the page headers and the colour scheme a browser presents to sites.
 * PrepareToolkitFor edits the environment that GTK reads as it starts, so it has to run before
 * that; ApplyIdentity comes later, since it needs a browser whose view already has its settings.
 */
#include "browser/identity_gtk.h"

#include <gtk/gtk.h>

#include <cstring>
#include <string_view>

namespace vidrelle::browser {

void PrepareToolkitFor(ColorScheme scheme) {
  if (scheme != ColorScheme::Light) return;
  // The engine takes a theme named dark for a dark scheme.
  const char* theme = g_getenv("GTK_THEME");
  // GTK_THEME takes precedence over the settings made in ApplyIdentity, so the dark variant has to
  // go here: "Adwaita:dark" loses five characters and becomes "Adwaita".
  if (theme && std::string_view(theme).ends_with(":dark")) {
    const std::string light(theme, std::strlen(theme) - 5);
    g_setenv("GTK_THEME", light.c_str(), TRUE);
  }
}

void ApplyIdentity(WebKitBrowser& browser, const Identity& identity) {
  WebKitWebView* view = browser.web_view();
  if (!identity.user_agent.empty()) {
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view), identity.user_agent.c_str());
  }
  browser.SetPageHeaders(identity.headers);
  if (identity.color_scheme == ColorScheme::Default) return;
  // This process's own toolkit settings, which the engine follows; nothing is
  // stored.
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(view));
  const bool dark = identity.color_scheme == ColorScheme::Dark;
  g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(dark), nullptr);
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-theme-name", &theme, nullptr);
  // A theme that is dark by name stays dark whatever the preference above says, so "Adwaita-dark"
  // becomes "Adwaita".
  if (!dark && theme && std::string_view(theme).ends_with("-dark")) {
    const std::string light(theme, std::strlen(theme) - 5);
    g_object_set(settings, "gtk-theme-name", light.c_str(), nullptr);
  }
  g_free(theme);
}

}  // namespace vidrelle::browser
