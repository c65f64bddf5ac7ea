#include "app/cookie_file.h"

#include <algorithm>
#include <sstream>
#include <tuple>

namespace vidrelle {

namespace {

constexpr char kHttpOnlyPrefix[] = "#HttpOnly_";

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t tab; fields.size() < 6 && (tab = line.find('\t', from)) != std::string::npos;
       from = tab + 1) {
    fields.push_back(line.substr(from, tab - from));
  }
  fields.push_back(line.substr(from));  // the value keeps any tab it has
  return fields;
}

bool ParseExpiry(const std::string& text, int64_t& expires) {
  if (text.empty() || text.size() > 18) return false;
  expires = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    expires = expires * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::vector<Cookie> ParseCookieFile(const std::string& text) {
  std::vector<Cookie> cookies;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Cookie cookie;
    if (line.rfind(kHttpOnlyPrefix, 0) == 0) {
      cookie.http_only = true;
      line.erase(0, sizeof kHttpOnlyPrefix - 1);
    } else if (line.empty() || line[0] == '#') {
      continue;
    }
    const std::vector<std::string> fields = Fields(line);
    if (fields.size() != 7 || fields[0].empty() || fields[5].empty() ||
        !ParseExpiry(fields[4], cookie.expires)) {
      continue;
    }
    cookie.domain = fields[0];
    // A domain that subdomains match is written with a leading dot.
    if (fields[1] == "TRUE" && cookie.domain[0] != '.') cookie.domain.insert(0, ".");
    cookie.path = fields[2].empty() ? "/" : fields[2];
    cookie.secure = fields[3] == "TRUE";
    cookie.name = fields[5];
    cookie.value = fields[6];
    cookies.push_back(cookie);
  }
  return cookies;
}

std::string CookieFileText(std::vector<Cookie> cookies) {
  std::sort(cookies.begin(), cookies.end(), [](const Cookie& a, const Cookie& b) {
    return std::tie(a.domain, a.path, a.name) < std::tie(b.domain, b.path, b.name);
  });
  std::string text = "# Netscape HTTP Cookie File\n";
  for (const Cookie& c : cookies) {
    text += (c.http_only ? kHttpOnlyPrefix : "") + c.domain + "\t" +
            (!c.domain.empty() && c.domain[0] == '.' ? "TRUE" : "FALSE") + "\t" + c.path + "\t" +
            (c.secure ? "TRUE" : "FALSE") + "\t" + std::to_string(c.expires) + "\t" + c.name +
            "\t" + c.value + "\n";
  }
  return text;
}

}  // namespace vidrelle
