/*
 * Carries a run's user agent, headers, colour scheme and cookies into its browsers, and the
 * cookies back to their file. Prepare parses the file into read_ and picks cookies_ from it; the
 * first Apply hands those over and keeps in given_ what the jar then holds; SaveCookies compares
 * the jar with given_ and passes any difference on for merging. The calls must come in that order,
 * since each works on what the one before has stored. Failures come back as error lines, with ""
 * for success.
 */
#include "app/browser_identity_gtk.h"

#include <ctime>
#include <optional>
#include <system_error>

#include "app/page_preparation_gtk.h"
#include "browser/cookie_jar_gtk.h"
#include "browser/identity_gtk.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"

namespace vidrelle {

namespace {

using Scheme = CaptureRequest::ColorScheme;

browser::ColorScheme EngineScheme(Scheme scheme) {
  switch (scheme) {
    case Scheme::Light:
      return browser::ColorScheme::Light;
    case Scheme::Dark:
      return browser::ColorScheme::Dark;
    default:
      return browser::ColorScheme::Default;
  }
}

}  // namespace

// Just these four fields decide SiteData; a login in the request does not count.
bool BrowserIdentity::Given() const {
  return !request_.user_agent.empty() || !request_.headers.empty() ||
         !request_.cookies_file.empty() || request_.color_scheme != Scheme::Default;
}

std::string BrowserIdentity::Prepare() {
  // Comes before the early return, so a colour scheme takes effect without a cookie file too.
  browser::PrepareToolkitFor(EngineScheme(request_.color_scheme));
  if (request_.cookies_file.empty()) return "";
  std::string text;
  const std::string error = ReadOptionFile("--cookies", request_.cookies_file, text);
  if (!error.empty()) return error;
  read_ = ParseCookieFile(text);
  if (!read_.error.empty()) {
    return "无法读取 --cookies 文件 " + Quoted(request_.cookies_file) + "：" + read_.error;
  }
  // Expired ones stay in the file, as they were.
  const int64_t now = std::time(nullptr);
  for (const Cookie& cookie : FileCookies(read_)) {
    // With now at 1000, cookies with expires 0 or 1001 are given, while one with 1000 is already
    // left out.
    if (cookie.expires == 0 || cookie.expires > now) cookies_.push_back(cookie);
  }
  return "";
}

browser::OffscreenBrowser::SiteData BrowserIdentity::SiteData() const {
  return Given() ? browser::OffscreenBrowser::SiteData::InMemory
                 : browser::OffscreenBrowser::SiteData::Program;
}

Task<std::string> BrowserIdentity::Apply(browser::WebKitBrowser& browser) {
  browser::ApplyIdentity(
      browser, {request_.user_agent, request_.headers, EngineScheme(request_.color_scheme)});
  // The run's browsers share one context: its cookies are given once.
  if (request_.cookies_file.empty() || cookies_given_) co_return "";
  // Set before the first co_await, so that a call made while this one is suspended does not add
  // the cookies again. It stays set after a failure.
  cookies_given_ = true;
  // The private context starts with none.
  browser::CookieJar jar(browser);
  std::optional<std::vector<Cookie>> given;
  if (co_await jar.Add(cookies_)) given = co_await jar.All(cookies_.size());
  if (!given) {
    co_return "浏览器没有在限定时间内接受 --cookies 文件 " + Quoted(request_.cookies_file) +
        " 中的 " + std::to_string(cookies_.size()) + " 个 Cookie（每 " +
        std::to_string(browser::CookieJar::kStep) + " 个限时 " +
        std::to_string(browser::CookieJar::kTimeLimitMs / 1000) + " 秒）";
  }
  // The jar's own answer rather than cookies_, so that WriteBack sees only what changed from here
  // on.
  given_ = *given;
  co_return "";
}

Task<std::string> BrowserIdentity::SaveCookies(browser::WebKitBrowser& browser) {
  if (request_.cookies_file.empty()) co_return "";
  const browser::CookieJar jar(browser);
  // No answer from the jar is passed on as nullopt, which WriteBack turns into an error line.
  const std::optional<std::vector<Cookie>> now = co_await jar.All(given_.size());
  co_return WriteBack(now);
}

std::string BrowserIdentity::WriteBack(const std::optional<std::vector<Cookie>>& now) {
  const std::string failed = "无法写回 --cookies 文件 " + Quoted(request_.cookies_file) + "：";
  if (!now) return failed + "浏览器没有给出 Cookie";
  // An unchanged jar leaves the file untouched. The vectors compare in order, so the same cookies
  // listed in another order go on to the merge.
  if (*now == given_) return "";
  try {
    const std::string problem = WriteBackCookies(request_.cookies_file, read_, given_, *now);
    if (!problem.empty()) return failed + problem;
  } catch (const NotRegularFileError&) {
    return failed + kNotRegularFileText;
  } catch (const std::system_error& e) {
    return failed + SystemErrorText(e.code().value());
  }
  return "";
}

}  // namespace vidrelle
