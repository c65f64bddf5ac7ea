#include "browser/page_load_gtk.h"

#include <libsoup/soup.h>

#include <cstring>

#include "browser/address.h"
#include "browser/engine_replies_gtk.h"
#include "browser/notice_pages_gtk.h"

namespace vidrelle::browser {

namespace {

struct LoadWatch {
  explicit LoadWatch(Wakeup* told) : wakeup(told) {}
  Wakeup* wakeup;  // told of every change
  bool finished = false;
  std::string error;
  PageLoad::LoginFailure login_failure = PageLoad::LoginFailure::None;
};

// Who may get the login: the page's own server.
struct LoginWatch {
  std::optional<Login> login;
  std::string host;
  int port = 0;
  LoadWatch* load = nullptr;
};

gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  auto* watch = static_cast<LoginWatch*>(data);
  const char* host = webkit_authentication_request_get_host(request);
  const bool page_server = !webkit_authentication_request_is_for_proxy(request) && host &&
                           g_ascii_strcasecmp(host, watch->host.c_str()) == 0 &&
                           int(webkit_authentication_request_get_port(request)) == watch->port;
  if (!page_server) {
    // Another server never sees the login: it gets its answer for none.
    webkit_authentication_request_authenticate(request, nullptr);
    return TRUE;
  }
  if (watch->login && !webkit_authentication_request_is_retry(request)) {
    WebKitCredential* credential =
        webkit_credential_new(watch->login->user.c_str(), watch->login->password.c_str(),
                              WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
    return TRUE;
  }
  // A login refused once is refused again: the page fails rather than asking on.
  watch->load->login_failure =
      watch->login ? PageLoad::LoginFailure::Refused : PageLoad::LoginFailure::Missing;
  watch->load->error = watch->login ? "服务器不接受所给的用户名和密码（HTTP 身份验证）"
                                    : "服务器要求用户名和密码（HTTP 身份验证）";
  webkit_authentication_request_cancel(request);
  return TRUE;  // no dialog of the engine's own, which nobody would answer
}

// The host and port of `uri`, the scheme's port when it names none.
void ServerOf(const std::string& uri, std::string& host, int& port) {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return;
  host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  port = g_uri_get_port(parsed);
  if (port < 0) port = g_ascii_strcasecmp(g_uri_get_scheme(parsed), "https") == 0 ? 443 : 80;
  g_uri_unref(parsed);
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* watch = static_cast<LoadWatch*>(data);
  if (event == WEBKIT_LOAD_STARTED) *watch = LoadWatch(watch->wakeup);
  if (event == WEBKIT_LOAD_FINISHED) watch->finished = true;
  watch->wakeup->Notify();
}

void OnLoadingChanged(WebKitWebView*, GParamSpec*, gpointer data) {
  static_cast<LoadWatch*>(data)->wakeup->Notify();
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  // A load cancelled by the next one (a redirect by script) is not the page failing.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  static_cast<LoadWatch*>(data)->error = LoadErrorText(error);
  static_cast<LoadWatch*>(data)->wakeup->Notify();
  return TRUE;  // no error page of the engine's own, whose load would hide the failure
}

// The page's process ended before the load did: it will not finish.
void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<LoadWatch*>(data)->error = kProcessEndedText;
  static_cast<LoadWatch*>(data)->wakeup->Notify();
}

}  // namespace

struct PageLoading::Watch {
  Wakeup wakeup;
  LoadWatch load{&wakeup};  // after the wakeup it tells
  LoginWatch login;
  WebKitBrowser* browser = nullptr;
  bool error_pages = false;
  WebKitWebView* view = nullptr;
  gulong changed = 0, failed = 0, terminated = 0, authenticate = 0, loading = 0;
};

PageLoading::PageLoading(WebKitBrowser& browser, const std::string& address,
                         const std::optional<Login>& login)
    : address_(address), watch_(std::make_unique<Watch>()) {
  watch_->login.login = login;
  watch_->login.load = &watch_->load;
  ServerOf(CompleteAddress(address), watch_->login.host, watch_->login.port);
  watch_->browser = &browser;
  watch_->view = browser.web_view();
  // A failure is this load's outcome; an error page in its place would load as a page.
  watch_->error_pages = browser.ShowsErrorPages();
  browser.ShowErrorPages(false);
  watch_->changed =
      g_signal_connect(watch_->view, "load-changed", G_CALLBACK(OnLoadChanged), &watch_->load);
  watch_->failed =
      g_signal_connect(watch_->view, "load-failed", G_CALLBACK(OnLoadFailed), &watch_->load);
  watch_->terminated = g_signal_connect(watch_->view, "web-process-terminated",
                                        G_CALLBACK(OnProcessTerminated), &watch_->load);
  watch_->authenticate =
      g_signal_connect(watch_->view, "authenticate", G_CALLBACK(OnAuthenticate), &watch_->login);
  watch_->loading = g_signal_connect(watch_->view, "notify::is-loading",
                                     G_CALLBACK(OnLoadingChanged), &watch_->load);
  browser.Navigate(address);
}

PageLoading::~PageLoading() {
  g_signal_handler_disconnect(watch_->view, watch_->changed);
  g_signal_handler_disconnect(watch_->view, watch_->failed);
  g_signal_handler_disconnect(watch_->view, watch_->terminated);
  g_signal_handler_disconnect(watch_->view, watch_->authenticate);
  g_signal_handler_disconnect(watch_->view, watch_->loading);
  watch_->browser->ShowErrorPages(watch_->error_pages);
}

// A finished load may be followed at once by the next one (a redirect by script).
bool PageLoading::Ended() const {
  if (!watch_->load.error.empty()) return true;
  return watch_->load.finished && !webkit_web_view_is_loading(watch_->view);
}

PageLoad PageLoading::Finish(bool timed_out) {
  WebKitWebView* view = watch_->view;
  PageLoad load;
  if (timed_out && !Ended()) {
    webkit_web_view_stop_loading(view);
    load.outcome = PageLoad::Outcome::TimedOut;
    return load;
  }
  if (!watch_->load.error.empty()) {
    load.error = watch_->load.error;
    load.login_failure = watch_->load.login_failure;
    return load;
  }
  // The engine answers an address it will not open (a restricted port) with an
  // empty page instead of a failure.
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && std::strcmp(uri, "about:blank") == 0 && CompleteAddress(address_) != uri) {
    load.error = "浏览器不打开这个地址";
    return load;
  }
  load.outcome = PageLoad::Outcome::Loaded;
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  if (response) {
    load.http_status = int(webkit_uri_response_get_status_code(response));
    if (load.http_status > 0) {
      if (const char* reason = soup_status_get_phrase(guint(load.http_status))) {
        load.http_reason = reason;
      }
    }
  }
  return load;
}

Task<PageLoad> PageLoading::Wait(int time_limit_ms) {
  const bool ended = co_await watch_->wakeup.Until([this] { return Ended(); }, time_limit_ms);
  co_return Finish(!ended);
}

Task<PageLoad> LoadPage(WebKitBrowser& browser, std::string address, int time_limit_ms) {
  PageLoading loading(browser, address);
  co_return co_await loading.Wait(time_limit_ms);
}

}  // namespace vidrelle::browser
