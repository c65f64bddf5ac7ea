/*
 * Reads and fills the cookie store of a browser's web context by wrapping the engine's
 * asynchronous cookie calls in coroutines. Both directions convert between Cookie and libsoup's
 * SoupCookie, and pass their requests to Replies as closures with a time limit. Reading makes one
 * request and sorts what comes back. Adding makes one request per cookie, a step at a time, and
 * stops at the first step that is not wholly taken.
 */
#include "browser/cookie_jar_gtk.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <tuple>

#include "browser/engine_replies_gtk.h"

namespace vidrelle::browser {

namespace {

// Extra time All allows per expected cookie, on top of kTimeLimitMs: a count of 2500 gives 10000 +
// 2500 = 12500 ms.
constexpr double kGiveBackMs = 1;

WebKitCookieManager* CookieManager(WebKitBrowser& browser) {
  return webkit_website_data_manager_get_cookie_manager(
      webkit_web_view_get_website_data_manager(browser.web_view()));
}

// One cookie request of the engine and its answer; none when it gives none in time.
Task<GObjectPtr<GAsyncResult>> WaitForEngine(StartRequest start, int time_limit_ms) {
  std::vector<StartRequest> starts;
  starts.push_back(std::move(start));
  std::vector<GObjectPtr<GAsyncResult>> results =
      co_await Replies(std::move(starts), time_limit_ms);
  if (results.empty()) co_return nullptr;
  co_return std::move(results[0]);
}

// The caller owns the result and frees it with soup_cookie_free.
SoupCookie* ToSoup(const Cookie& cookie) {
  // A max age of -1 makes a session cookie, which it stays when `expires` is 0.
  SoupCookie* soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(),
                                     cookie.domain.c_str(), cookie.path.c_str(), -1);
  if (cookie.expires != 0) {
    GDateTime* expires = g_date_time_new_from_unix_utc(cookie.expires);
    soup_cookie_set_expires(soup, expires);
    g_date_time_unref(expires);
  }
  soup_cookie_set_secure(soup, cookie.secure);
  soup_cookie_set_http_only(soup, cookie.http_only);
  // The match is exact: an empty or differently spelled value leaves the policy soup_cookie_new
  // gave.
  if (cookie.same_site == "Lax") soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_LAX);
  if (cookie.same_site == "Strict") {
    soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_STRICT);
  }
  if (cookie.same_site == "None")
    soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_NONE);
  return soup;
}

Cookie FromSoup(SoupCookie* soup) {
  Cookie cookie;
  cookie.domain = soup_cookie_get_domain(soup);
  cookie.path = soup_cookie_get_path(soup);
  cookie.secure = soup_cookie_get_secure(soup);
  cookie.http_only = soup_cookie_get_http_only(soup);
  GDateTime* expires = soup_cookie_get_expires(soup);
  // No expiry date means a session cookie, which Cookie writes as 0.
  cookie.expires = expires ? g_date_time_to_unix(expires) : 0;
  cookie.name = soup_cookie_get_name(soup);
  cookie.value = soup_cookie_get_value(soup);
  switch (soup_cookie_get_same_site_policy(soup)) {
    case SOUP_SAME_SITE_POLICY_LAX:
      cookie.same_site = "Lax";
      break;
    case SOUP_SAME_SITE_POLICY_STRICT:
      cookie.same_site = "Strict";
      break;
    case SOUP_SAME_SITE_POLICY_NONE:
      cookie.same_site = "None";
      break;
  }
  return cookie;
}

}  // namespace

Task<std::optional<std::vector<Cookie>>> CookieJar::All(size_t count) const {
  WebKitCookieManager* manager = CookieManager(browser_);
  GObjectPtr<GAsyncResult> result = co_await WaitForEngine(
      [manager](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        webkit_cookie_manager_get_all_cookies(manager, cancellable, callback, data);
      },
      kTimeLimitMs + int(double(count) * kGiveBackMs));
  if (!result) co_return std::nullopt;
  GList* list = webkit_cookie_manager_get_all_cookies_finish(manager, result.get(), nullptr);
  std::vector<Cookie> cookies;
  for (GList* item = list; item; item = item->next) {
    cookies.push_back(FromSoup(static_cast<SoupCookie*>(item->data)));
  }
  // The list and its cookies are ours to free; FromSoup has copied the strings by now.
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  std::sort(cookies.begin(), cookies.end(), [](const Cookie& a, const Cookie& b) {
    return std::tie(a.domain, a.path, a.name) < std::tie(b.domain, b.path, b.name);
  });
  co_return cookies;
}

Task<bool> CookieJar::Add(std::vector<Cookie> cookies) {
  WebKitCookieManager* manager = CookieManager(browser_);
  // 2500 cookies go as 1000, 1000 and 500; an empty vector asks nothing and gives true.
  for (size_t from = 0; from < cookies.size(); from += kStep) {
    std::vector<SoupCookie*> step;
    std::vector<StartRequest> starts;
    for (size_t i = from; i < std::min(cookies.size(), from + kStep); ++i) {
      // The closure holds only the raw pointer, so `step` keeps the cookie for freeing after the
      // wait.
      SoupCookie* soup = step.emplace_back(ToSoup(cookies[i]));
      starts.push_back(
          [manager, soup](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
            webkit_cookie_manager_add_cookie(manager, soup, cancellable, callback, data);
          });
    }
    // Taken before the move below empties `starts`.
    const size_t asked = starts.size();
    const std::vector<GObjectPtr<GAsyncResult>> results =
        co_await Replies(std::move(starts), kTimeLimitMs);
    bool taken = results.size() == asked;
    for (const auto& result : results) {
      // The finish call stands before `&& taken` so that it runs for every result, even after a
      // failure.
      taken = webkit_cookie_manager_add_cookie_finish(manager, result.get(), nullptr) && taken;
    }
    for (SoupCookie* soup : step) soup_cookie_free(soup);
    // Cookies of earlier steps stay in the jar.
    if (!taken) co_return false;
  }
  co_return true;
}

}  // namespace vidrelle::browser
