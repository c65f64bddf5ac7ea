#include "app/browser_identity_gtk.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>

#include "app/page_preparation_gtk.h"
#include "browser/app_pages_gtk.h"
#include "browser/engine_wait_gtk.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"

namespace vidrelle {

namespace {

// How long the engine may take to take a step of cookies, or to give them all
// back, which takes it some time for each (a fifth of a millisecond here).
constexpr int kCookieTimeLimitMs = 10000;
constexpr size_t kCookieStep = 1000;
constexpr double kCookieGiveBackMs = 1;

using Scheme = CaptureRequest::ColorScheme;

WebKitCookieManager* CookieManager(browser::WebKitBrowser& browser) {
  return webkit_website_data_manager_get_cookie_manager(
      webkit_web_view_get_website_data_manager(browser.web_view()));
}

// Runs one cookie request of the engine to its answer; none when it gives none in time.
browser::GObjectPtr<GAsyncResult> WaitForEngine(const browser::StartRequest& start,
                                                int time_limit_ms) {
  bool timed_out = false;
  std::vector<browser::GObjectPtr<GAsyncResult>> results = browser::WaitForReplies(
      {start}, [] { return false; }, time_limit_ms, timed_out);
  if (results.empty()) return nullptr;
  return std::move(results[0]);
}

SoupCookie* ToSoup(const Cookie& cookie) {
  SoupCookie* soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(),
                                     cookie.domain.c_str(), cookie.path.c_str(), -1);
  if (cookie.expires != 0) {
    GDateTime* expires = g_date_time_new_from_unix_utc(cookie.expires);
    soup_cookie_set_expires(soup, expires);
    g_date_time_unref(expires);
  }
  soup_cookie_set_secure(soup, cookie.secure);
  soup_cookie_set_http_only(soup, cookie.http_only);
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

// The engine's cookies, about `count` of them; nothing when it does not answer.
std::optional<std::vector<Cookie>> EngineCookies(browser::WebKitBrowser& browser, size_t count) {
  WebKitCookieManager* manager = CookieManager(browser);
  browser::GObjectPtr<GAsyncResult> result = WaitForEngine(
      [manager](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        webkit_cookie_manager_get_all_cookies(manager, cancellable, callback, data);
      },
      kCookieTimeLimitMs + int(double(count) * kCookieGiveBackMs));
  if (!result) return std::nullopt;
  GList* list = webkit_cookie_manager_get_all_cookies_finish(manager, result.get(), nullptr);
  std::vector<Cookie> cookies;
  for (GList* item = list; item; item = item->next) {
    cookies.push_back(FromSoup(static_cast<SoupCookie*>(item->data)));
  }
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  // In one order, so that the same cookies compare equal.
  std::sort(cookies.begin(), cookies.end(), [](const Cookie& a, const Cookie& b) {
    return std::tie(a.domain, a.path, a.name) < std::tie(b.domain, b.path, b.name);
  });
  return cookies;
}

// Gives the engine `cookies`, a step at a time, each step in the time limit,
// so that any number of them is taken; whether it took them all.
bool GiveCookies(browser::WebKitBrowser& browser, const std::vector<Cookie>& cookies) {
  WebKitCookieManager* manager = CookieManager(browser);
  for (size_t from = 0; from < cookies.size(); from += kCookieStep) {
    std::vector<SoupCookie*> step;
    std::vector<browser::StartRequest> starts;
    for (size_t i = from; i < std::min(cookies.size(), from + kCookieStep); ++i) {
      SoupCookie* soup = step.emplace_back(ToSoup(cookies[i]));
      starts.push_back(
          [manager, soup](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
            webkit_cookie_manager_add_cookie(manager, soup, cancellable, callback, data);
          });
    }
    bool timed_out = false;
    const std::vector<browser::GObjectPtr<GAsyncResult>> results = browser::WaitForReplies(
        starts, [] { return false; }, kCookieTimeLimitMs, timed_out);
    bool taken = results.size() == starts.size();
    for (const auto& result : results) {
      taken = webkit_cookie_manager_add_cookie_finish(manager, result.get(), nullptr) && taken;
    }
    for (SoupCookie* soup : step) soup_cookie_free(soup);
    if (!taken) return false;
  }
  return true;
}

}  // namespace

bool BrowserIdentity::Given() const {
  return !request_.user_agent.empty() || !request_.headers.empty() ||
         !request_.cookies_file.empty() || request_.color_scheme != Scheme::Default;
}

std::string BrowserIdentity::Prepare() {
  if (request_.color_scheme == Scheme::Light) {
    // The engine takes a theme named dark for a dark scheme.
    const char* theme = g_getenv("GTK_THEME");
    if (theme && std::string_view(theme).ends_with(":dark")) {
      const std::string light(theme, std::strlen(theme) - 5);
      g_setenv("GTK_THEME", light.c_str(), TRUE);
    }
  }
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
    if (cookie.expires == 0 || cookie.expires > now) cookies_.push_back(cookie);
  }
  return "";
}

WebKitWebContext* BrowserIdentity::Context() const {
  return Given() ? browser::PrivateWebContext() : nullptr;
}

std::string BrowserIdentity::Apply(browser::WebKitBrowser& browser) {
  WebKitWebView* view = browser.web_view();
  if (!request_.user_agent.empty()) {
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view), request_.user_agent.c_str());
  }
  browser.SetPageHeaders(request_.headers);
  if (request_.color_scheme != Scheme::Default) {
    // This process's own toolkit settings, which the engine follows; nothing
    // is stored.
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(view));
    const bool dark = request_.color_scheme == Scheme::Dark;
    g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(dark), nullptr);
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-theme-name", &theme, nullptr);
    if (!dark && theme && std::string_view(theme).ends_with("-dark")) {
      const std::string light(theme, std::strlen(theme) - 5);
      g_object_set(settings, "gtk-theme-name", light.c_str(), nullptr);
    }
    g_free(theme);
  }
  // The run's browsers share one context: its cookies are given once.
  if (request_.cookies_file.empty() || cookies_given_) return "";
  cookies_given_ = true;
  // The private context starts with none.
  const std::optional<std::vector<Cookie>> given =
      GiveCookies(browser, cookies_) ? EngineCookies(browser, cookies_.size()) : std::nullopt;
  if (!given) {
    return "浏览器没有在限定时间内接受 --cookies 文件 " + Quoted(request_.cookies_file) + " 中的 " +
           std::to_string(cookies_.size()) + " 个 Cookie（每 " + std::to_string(kCookieStep) +
           " 个限时 " + std::to_string(kCookieTimeLimitMs / 1000) + " 秒）";
  }
  given_ = *given;
  return "";
}

std::string BrowserIdentity::SaveCookies(browser::WebKitBrowser& browser) {
  if (request_.cookies_file.empty()) return "";
  const std::optional<std::vector<Cookie>> now = EngineCookies(browser, given_.size());
  const std::string failed = "无法写回 --cookies 文件 " + Quoted(request_.cookies_file) + "：";
  if (!now) return failed + "浏览器没有给出 Cookie";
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
