// The engine's cookie jar: the cookies of a browser's web context, which every
// browser in that context shares.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "browser/cookie.h"
#include "browser/webkit_browser_gtk.h"
#include "platform/task.h"

namespace vidrelle::browser {

class CookieJar {
 public:
  // How long the engine may take to take a step of cookies, or to give them all
  // back, which takes it some time for each (a fifth of a millisecond here).
  static constexpr int kTimeLimitMs = 10000;
  static constexpr size_t kStep = 1000;

  // The jar of `browser`'s context; `browser` must outlive it.
  explicit CookieJar(WebKitBrowser& browser) : browser_(browser) {}

  // Every cookie, sorted by domain, path and name so that the same cookies
  // compare equal; nothing when the engine does not answer in time. `count`:
  // about how many there are, each giving the engine more time.
  Task<std::optional<std::vector<Cookie>>> All(size_t count) const;
  // Gives the engine `cookies`, a step at a time, each step in the time limit,
  // so that any number of them is taken; whether it took them all.
  Task<bool> Add(std::vector<Cookie> cookies);

 private:
  WebKitBrowser& browser_;
};

}  // namespace vidrelle::browser
