// Not the engine's text jar: it drops session cookies and rewrites the file in place.
// Cookie files in the Netscape cookies.txt format that curl, wget and
// browsers' extensions exchange: one cookie a line, seven fields split by tabs
// (domain, whether subdomains match, path, secure, expiry in Unix seconds
// with 0 for a session cookie, name, value), and an eighth, SameSite, that
// some HTTP libraries add; "#HttpOnly_" before the domain marks an HTTP-only
// cookie, other lines starting with "#" are comments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "browser/cookie.h"

namespace vidrelle {

// The latest expiry the engine holds, the last second of the year 9999; a
// later one is taken as this.
inline constexpr int64_t kLastCookieExpiry = 253402300799;

using browser::Cookie;

// One line of a file, without its "\n": a cookie, or any other line, which is
// written back as it was.
struct CookieLine {
  std::string text;
  std::optional<Cookie> cookie;
  bool same_site_field = false;  // the cookie's line has the eighth field
};

struct CookieFile {
  std::vector<CookieLine> lines;
  // Why the text cannot be taken, with the line, as the user reads it; "" when
  // it can. Lines of 7 or 8 fields are cookies and must be right; other lines
  // are kept, but a file of text with no cookie line is no cookie file.
  std::string error;
};

CookieFile ParseCookieFile(const std::string& text);

// The cookies of `file` that the engine is to have, in its order.
std::vector<Cookie> FileCookies(const CookieFile& file);

// The text of `current`, the file as it is now, with a run's changes applied:
// the cookies that differ between `given` (what the engine held at start) and
// `now` (what it holds at the end) replace their lines in place or are added
// at the end, and those it no longer holds lose their lines unless another
// writer changed them since `read`. Other lines stay as they are. Cookies the
// reader would refuse are left out, their names in `left_out`.
std::string MergedCookieFile(const CookieFile& read, const CookieFile& current,
                             const std::vector<Cookie>& given, const std::vector<Cookie>& now,
                             std::vector<std::string>& left_out);

// Writes the run's changes (as MergedCookieFile) into the file at `path`,
// atomically, holding the file's lock meanwhile so that two runs that end
// together both keep their cookies, and starting over when another writer
// replaced the file before the rename. "" when done or nothing changed, else
// why not, the file then as it was. Raises as AtomicFile does, and
// std::system_error when the file cannot be read.
std::string WriteBackCookies(const std::string& path, const CookieFile& read,
                             const std::vector<Cookie>& given, const std::vector<Cookie>& now);

}  // namespace vidrelle
