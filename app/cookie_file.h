// Cookie files in the Netscape cookies.txt format that curl, wget and
// browsers' extensions exchange: one cookie a line, seven fields split by tabs
// (domain, whether subdomains match, path, secure, expiry in Unix seconds
// with 0 for a session cookie, name, value); "#HttpOnly_" before the domain
// marks an HTTP-only cookie, other lines starting with "#" are comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vidrelle {

struct Cookie {
  std::string domain;  // a leading "." when subdomains match
  std::string path;
  bool secure = false;
  bool http_only = false;
  int64_t expires = 0;  // Unix seconds; 0: a session cookie
  std::string name, value;
  bool operator==(const Cookie&) const = default;
};

// The cookies of a file's text, in its order; lines that are not cookies are
// skipped, as other readers of the format skip them.
std::vector<Cookie> ParseCookieFile(const std::string& text);

// The text of a file holding `cookies`, sorted by domain, path and name, so
// that the same cookies always give the same text.
std::string CookieFileText(std::vector<Cookie> cookies);

}  // namespace vidrelle
