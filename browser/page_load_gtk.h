// Opening a page and waiting until it has loaded, for callers without a user
// watching: the command line.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "browser/login.h"
#include "browser/webkit_browser_gtk.h"
#include "platform/task.h"

namespace vidrelle::browser {

struct PageLoad {
  enum class Outcome { Loaded, Failed, TimedOut };
  Outcome outcome = Outcome::Failed;
  std::string error;    // Failed: the engine's reason
  int http_status = 0;  // Loaded: the main resource's HTTP status; 0 when not HTTP
  std::string http_reason;
  // Failed: the page's server asked for a login and none was given, or
  // refused the one given.
  enum class LoginFailure { None, Missing, Refused };
  LoginFailure login_failure = LoginFailure::None;
};

// A load that goes on while the main loop runs, so that several browsers can
// load side by side: opens `address` as Navigate does and follows the load.
// The server of `address` alone gets `login`, once a challenge; another
// server's challenge is answered without it.
class PageLoading {
 public:
  PageLoading(WebKitBrowser& browser, const std::string& address,
              const std::optional<Login>& login = std::nullopt);
  ~PageLoading();
  PageLoading(const PageLoading&) = delete;
  PageLoading& operator=(const PageLoading&) = delete;

  // The load has ended, well or not, and no other has followed it.
  bool Ended() const;
  // How it went; with `timed_out` a load still running is stopped.
  PageLoad Finish(bool timed_out);
  // Goes on once the load has ended or `time_limit_ms` have passed, and tells
  // how it went; a load still running then is stopped.
  Task<PageLoad> Wait(int time_limit_ms);

 private:
  struct Watch;
  std::string address_;
  std::unique_ptr<Watch> watch_;
};

// Opens `address` as Navigate does and goes on once the load has ended or
// `time_limit_ms` has passed; a load still running then is stopped.
Task<PageLoad> LoadPage(WebKitBrowser& browser, std::string address, int time_limit_ms);

}  // namespace vidrelle::browser
