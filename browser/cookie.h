// A cookie as the engine's cookie jar holds it.
#pragma once

#include <cstdint>
#include <string>

namespace vidrelle::browser {

struct Cookie {
  std::string domain;  // a leading "." when subdomains match
  std::string path;
  bool secure = false;
  bool http_only = false;
  int64_t expires = 0;  // Unix seconds; 0: a session cookie
  std::string name, value;
  std::string same_site;  // "Lax", "Strict" or "None"; empty: not given
  bool operator==(const Cookie&) const = default;
};

}  // namespace vidrelle::browser
