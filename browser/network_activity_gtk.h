// The requests of a browser's page in flight, counted from the engine's
// signals, to wait until the page's network has gone quiet.
#pragma once

#include <coroutine>
#include <map>

#include "browser/webkit_browser_gtk.h"
#include "platform/task.h"

namespace vidrelle::browser {

class NetworkActivity {
 public:
  explicit NetworkActivity(WebKitBrowser& browser);
  ~NetworkActivity();
  NetworkActivity(const NetworkActivity&) = delete;
  NetworkActivity& operator=(const NetworkActivity&) = delete;

  // Forgets the requests counted so far: those of the page before.
  void Reset();
  // Goes on once no request has been in flight for `quiet_ms`, counted from
  // now at the earliest, or after `time_limit_ms`; whether the network went quiet.
  Task<bool> WaitUntilQuiet(int quiet_ms, int time_limit_ms);

 private:
  class QuietWait;
  static void OnStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                        gpointer self);
  static void OnFinished(WebKitWebResource* resource, gpointer self);
  static void OnFailed(WebKitWebResource* resource, GError*, gpointer self);
  void Ended(WebKitWebResource* resource);
  // The wait under way hears of a request that starts or ends.
  void Changed();

  WebKitWebView* view_;
  gulong started_ = 0;
  // Each request in flight, held, with its two handlers.
  std::map<WebKitWebResource*, std::pair<gulong, gulong>> in_flight_;
  QuietWait* wait_ = nullptr;
};

}  // namespace vidrelle::browser
