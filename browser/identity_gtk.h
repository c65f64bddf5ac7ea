// What a browser tells the sites it loads about itself: its user agent, the
// headers of its page requests, the colour scheme its pages see.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "browser/webkit_browser_gtk.h"

namespace vidrelle::browser {

enum class ColorScheme { Default, Light, Dark };

struct Identity {
  std::string user_agent;  // empty: the engine's own
  std::vector<std::pair<std::string, std::string>> headers;
  ColorScheme color_scheme = ColorScheme::Default;
};

// Sets what the toolkit reads as it starts for `scheme`. Before it starts.
void PrepareToolkitFor(ColorScheme scheme);

// Gives `browser` the identity. Before its first load.
void ApplyIdentity(WebKitBrowser& browser, const Identity& identity);

}  // namespace vidrelle::browser
