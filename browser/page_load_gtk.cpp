#include "browser/page_load_gtk.h"

#include <libsoup/soup.h>

#include <cstring>

#include "browser/address.h"
#include "browser/engine_wait_gtk.h"

namespace vidrelle::browser {

namespace {

struct LoadWatch {
  bool finished = false;
  std::string error;
};

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* watch = static_cast<LoadWatch*>(data);
  if (event == WEBKIT_LOAD_STARTED) *watch = LoadWatch{};
  if (event == WEBKIT_LOAD_FINISHED) watch->finished = true;
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  // A load cancelled by the next one (a redirect by script) is not the page failing.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  static_cast<LoadWatch*>(data)->error =
      TrimErrorText(error && error->message ? error->message : "The page did not load");
  return TRUE;  // no error page of the engine's own, whose load would hide the failure
}

}  // namespace

PageLoad LoadPage(WebKitBrowser& browser, const std::string& address, int time_limit_ms) {
  WebKitWebView* view = browser.web_view();
  LoadWatch watch;
  const gulong changed = g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), &watch);
  const gulong failed = g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), &watch);
  browser.Navigate(address);
  // A finished load may be followed at once by the next one (a redirect by script).
  const bool timed_out = !RunLoopUntil(
      [&] { return watch.finished && !webkit_web_view_is_loading(view); }, time_limit_ms);
  g_signal_handler_disconnect(view, changed);
  g_signal_handler_disconnect(view, failed);

  PageLoad load;
  if (timed_out) {
    webkit_web_view_stop_loading(view);
    load.outcome = PageLoad::Outcome::TimedOut;
    return load;
  }
  if (!watch.error.empty()) {
    load.error = watch.error;
    return load;
  }
  // The engine answers an address it will not open (a restricted port) with an
  // empty page instead of a failure.
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && std::strcmp(uri, "about:blank") == 0 && CompleteAddress(address) != uri) {
    load.error = "The browser does not open this address";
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

}  // namespace vidrelle::browser
