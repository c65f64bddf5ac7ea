#include "app/cookie_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>

#include "app/quoted.h"
#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/read_file.h"

namespace vidrelle {

namespace {

constexpr char kHttpOnlyPrefix[] = "#HttpOnly_";
constexpr char kHeader[] = "# Netscape HTTP Cookie File";

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
    fields.push_back(line.substr(from, tab - from));
  }
  fields.push_back(line.substr(from));
  return fields;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool EqualsIgnoringCase(const std::string& text, std::string_view word) {
  return AsciiLower(text) == AsciiLower(std::string(word));
}

// Unix seconds in plain digits, a later expiry than the engine holds taken as
// its latest: the cookie is meant to last, and 0 would end it with the run.
bool ParseExpiry(const std::string& text, int64_t& expires) {
  if (text.empty()) return false;
  expires = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    expires = std::min(expires * 10 + (c - '0'), kLastCookieExpiry + 1);
  }
  expires = std::min(expires, kLastCookieExpiry);
  return true;
}

bool ParseFlag(const std::string& text, bool& flag) {
  flag = EqualsIgnoringCase(text, "TRUE");
  return flag || EqualsIgnoringCase(text, "FALSE");
}

bool ParseSameSite(const std::string& text, std::string& same_site) {
  for (const char* policy : {"Lax", "Strict", "None"}) {
    if (EqualsIgnoringCase(text, policy)) {
      same_site = policy;
      return true;
    }
  }
  same_site.clear();
  return text.empty();
}

bool IsDomain(const std::string& domain) {
  if (domain.empty()) return false;
  for (char c : domain) {
    const bool alphanumeric =
        (c >= '0' && c <= '9') || (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z');
    if (!alphanumeric && std::string_view(".-_:[]").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool HasOuterBlank(const std::string& text) {
  return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

// What a cookie's name, value and path cannot hold: control characters, which
// end the header or the file's line, and ";", which would end the cookie in
// the Cookie header and start attributes or cookies of the text's choosing; a
// name neither "=" nor nothing; neither outer blanks, which the engine drops.
// "" when the cookie is fine.
std::string CookieProblem(const Cookie& cookie) {
  const auto holds_separator = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](unsigned char c) { return IsControl(c) || c == ';'; });
  };
  if (!IsDomain(cookie.domain)) return "域名不可用：只能用字母、数字和 .-_:[]";
  if (cookie.name.empty() || holds_separator(cookie.name) ||
      cookie.name.find('=') != std::string::npos || HasOuterBlank(cookie.name)) {
    return "Cookie 名称不可用：不能为空，不能含 =、;、控制字符或首尾空格";
  }
  if (holds_separator(cookie.value) || HasOuterBlank(cookie.value)) {
    return "Cookie " + Quoted(cookie.name) + " 的值不能含 ;、控制字符或首尾空格";
  }
  if (holds_separator(cookie.path))
    return "Cookie " + Quoted(cookie.name) + " 的路径不能含 ; 或控制字符";
  return "";
}

// A line of fields: the cookie, or why it is none.
std::string ParseCookie(std::string line, CookieLine& out) {
  Cookie cookie;
  if (line.rfind(kHttpOnlyPrefix, 0) == 0) {
    cookie.http_only = true;
    line.erase(0, sizeof kHttpOnlyPrefix - 1);
  }
  const std::vector<std::string> fields = Fields(line);
  bool subdomains = false;
  if (!ParseFlag(fields[1], subdomains)) return "第 2 个字段（是否含子域名）应为 TRUE 或 FALSE";
  if (!ParseFlag(fields[3], cookie.secure))
    return "第 4 个字段（是否仅限 HTTPS）应为 TRUE 或 FALSE";
  if (!ParseExpiry(fields[4], cookie.expires)) return "第 5 个字段（到期时间）应为 Unix 秒数";
  if (fields.size() == 8 && !ParseSameSite(fields[7], cookie.same_site)) {
    return "第 8 个字段（SameSite）应为 Lax、Strict 或 None";
  }
  cookie.domain = fields[0];
  // A domain that subdomains match is written with a leading dot.
  if (subdomains && !cookie.domain.empty() && cookie.domain[0] != '.') cookie.domain.insert(0, ".");
  cookie.path = fields[2].empty() ? "/" : fields[2];
  cookie.name = fields[5];
  cookie.value = fields[6];
  if (std::string problem = CookieProblem(cookie); !problem.empty()) return problem;
  out.cookie = cookie;
  out.same_site_field = fields.size() == 8;
  return "";
}

std::string CookieLineText(const Cookie& c, bool same_site_field) {
  return (c.http_only ? kHttpOnlyPrefix : "") + c.domain + "\t" +
         (!c.domain.empty() && c.domain[0] == '.' ? "TRUE" : "FALSE") + "\t" + c.path + "\t" +
         (c.secure ? "TRUE" : "FALSE") + "\t" + std::to_string(c.expires) + "\t" + c.name + "\t" +
         c.value + (same_site_field ? "\t" + c.same_site : "");
}

// Cookies are one when their domain (in any case), path and name are.
using Key = std::tuple<std::string, std::string, std::string>;
Key KeyOf(const Cookie& c) { return {AsciiLower(c.domain), c.path, c.name}; }

std::map<Key, Cookie> ByKey(const std::vector<Cookie>& cookies) {
  std::map<Key, Cookie> map;
  for (const Cookie& c : cookies) map[KeyOf(c)] = c;  // the last wins, as in the engine
  return map;
}

}  // namespace

CookieFile ParseCookieFile(const std::string& text) {
  CookieFile file;
  bool other_text = false;
  size_t number = 0;
  for (size_t from = 0; from < text.size(); ++number) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    CookieLine& line = file.lines.emplace_back();
    line.text = text.substr(from, end - from);
    from = end + 1;
    std::string content = line.text;
    if (!content.empty() && content.back() == '\r') content.pop_back();
    if (content.find_first_not_of(" \t") == std::string::npos) continue;
    const size_t tabs = size_t(std::count(content.begin(), content.end(), '\t'));
    const bool http_only = content.rfind(kHttpOnlyPrefix, 0) == 0;
    if ((content[0] == '#' && !http_only) || (tabs != 6 && tabs != 7)) {
      // Comments, and lines of some other reader's, are kept as they are.
      other_text = other_text || content[0] != '#';
      continue;
    }
    if (std::string problem = ParseCookie(content, line); !problem.empty()) {
      file.error = "第 " + std::to_string(number + 1) + " 行：" + problem;
      return file;
    }
  }
  if (other_text && FileCookies(file).empty()) {
    file.error =
        "不是 Netscape cookies.txt 格式的文件：没有一行是 Cookie（以制表符分隔的 7 或 8 个字段）";
  }
  return file;
}

std::vector<Cookie> FileCookies(const CookieFile& file) {
  std::vector<Cookie> cookies;
  for (const CookieLine& line : file.lines) {
    if (line.cookie) cookies.push_back(*line.cookie);
  }
  return cookies;
}

std::string MergedCookieFile(const CookieFile& read, const CookieFile& current,
                             const std::vector<Cookie>& given, const std::vector<Cookie>& now,
                             std::vector<std::string>& left_out) {
  const std::map<Key, Cookie> was = ByKey(FileCookies(read)), before = ByKey(given);
  const std::map<Key, Cookie> after = ByKey(now);
  std::map<Key, Cookie> changed;
  for (const auto& [key, cookie] : after) {
    const auto found = before.find(key);
    // Those of local files have no domain, and no reader would take them.
    if ((found != before.end() && found->second == cookie) || cookie.domain.empty()) continue;
    if (CookieProblem(cookie).empty()) {
      changed[key] = cookie;
    } else {
      left_out.push_back(cookie.name);
    }
  }
  std::set<Key> gone;
  for (const auto& [key, cookie] : before) {
    if (!after.count(key)) gone.insert(key);
  }
  std::string text = current.lines.empty() ? std::string(kHeader) + "\n" : "";
  bool same_site_fields = false;
  std::set<Key> written;
  for (const CookieLine& line : current.lines) {
    same_site_fields = same_site_fields || line.same_site_field;
    if (!line.cookie) {
      text += line.text + "\n";
      continue;
    }
    const Key key = KeyOf(*line.cookie);
    if (changed.count(key)) {
      // One line for the cookie, where the file has it first.
      if (written.insert(key).second) {
        text += CookieLineText(changed[key], line.same_site_field) + "\n";
      }
      continue;
    }
    const auto found = was.find(key);
    if (gone.count(key) && found != was.end() && found->second == *line.cookie) continue;
    text += line.text + "\n";
  }
  for (const auto& [key, cookie] : changed) {
    if (!written.count(key)) text += CookieLineText(cookie, same_site_fields) + "\n";
  }
  return text;
}

std::string WriteBackCookies(const std::string& path, const CookieFile& read,
                             const std::vector<Cookie>& given, const std::vector<Cookie>& now) {
  for (int tries = 0; tries < 20; ++tries) {
    // Locked while it is read and replaced: another run that ends meanwhile
    // waits, then reads what this one wrote.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) throw std::system_error(errno, std::system_category(), path);
    struct stat locked {};
    std::string text;
    if (fd >= 0) {
      struct stat named {};
      const bool same = flock(fd, LOCK_EX) == 0 && fstat(fd, &locked) == 0 &&
                        stat(path.c_str(), &named) == 0 && named.st_ino == locked.st_ino &&
                        named.st_dev == locked.st_dev;
      if (!same || !S_ISREG(locked.st_mode)) {
        close(fd);
        if (same) throw NotRegularFileError(NotRegularFileCode(locked.st_mode), path);
        continue;  // replaced before the lock was taken: lock the new one
      }
      char buffer[65536];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          const int error = errno;
          close(fd);
          throw std::system_error(error, std::system_category(), path);
        }
        text.append(buffer, size_t(n));
      }
    }
    const CookieFile current = ParseCookieFile(text);
    std::vector<std::string> left_out;
    const std::string merged =
        current.error.empty() ? MergedCookieFile(read, current, given, now, left_out) : text;
    std::string problem;
    if (!current.error.empty()) {
      problem = "文件在运行中被改为无法读取的内容，保留原样（" + current.error + "）";
    } else if (!left_out.empty()) {
      problem = "名称或值不能写入文件的 Cookie 没有写回：";
      for (size_t i = 0; i < left_out.size(); ++i) {
        problem += (i ? "、" : "") + Quoted(left_out[i]);
      }
    }
    if (merged == text) {
      if (fd >= 0) close(fd);
      return problem;
    }
    try {
      AtomicFile file(path);
      file.Write(merged.data(), merged.size());
      // A writer that takes no lock may have replaced or changed it meanwhile.
      struct stat named {};
      const bool unchanged =
          fd < 0 ? stat(path.c_str(), &named) != 0
                 : stat(path.c_str(), &named) == 0 && named.st_ino == locked.st_ino &&
                       named.st_dev == locked.st_dev && named.st_size == locked.st_size &&
                       named.st_mtim.tv_sec == locked.st_mtim.tv_sec &&
                       named.st_mtim.tv_nsec == locked.st_mtim.tv_nsec;
      if (unchanged) file.Commit();
      if (fd >= 0) close(fd);
      if (unchanged) return problem;
    } catch (...) {
      if (fd >= 0) close(fd);
      throw;
    }
  }
  return "文件在写回时一直被其他程序改动";
}

}  // namespace vidrelle
