// Stages a page for a whole-page capture: scripts of the browser's private
// world (browser/resources/capture-stage*.js) that unpin what the page pins to
// the view, bring in what it loads on scrolling, and put everything back
// afterwards.
#pragma once

#include <functional>
#include <string>

#include "browser/glib_owners.h"
#include "browser/script_resources_gtk.h"
#include "platform/task.h"

namespace vidrelle::browser {

class CaptureStage {
 public:
  // Bounds of the waiting a capture may add: at one place of the page, and in
  // all. A page that never settles is drawn anyway once they run out.
  static constexpr int kStopLimitMs = 1500;
  static constexpr int kTotalLimitMs = 6000;
  // How long one call of the stage may wait for the page: the whole budget,
  // with room for the frames it waits for beyond it. A browser whose own limit
  // is shorter gives the stage's calls this one.
  static constexpr int kCallLimitMs = kTotalLimitMs + kStopLimitMs;
  // A script that loads content some time after it came into view is done once
  // the page has changed nothing for this long.
  static constexpr int kQuietMs = 450;

  // Runs `script` in the private world with `arguments` (a{sv}, floating or
  // null) as its parameters, and gives its result.
  using Runner = std::function<Task<JSValuePtr>(const ScriptCall& script, GVariant* arguments)>;

  explicit CaptureStage(Runner run) : run_(std::move(run)) {}

  // `selector`: the part of the page the capture is after, or "".
  Task<void> Begin(std::string selector);
  Task<void> Settle();
  Task<void> End();

  // The call End makes, for running it later.
  static const ScriptCall& EndCall();

 private:
  Runner run_;
  bool begun_ = false;
  bool active_ = false;  // the page has something to stage
};

}  // namespace vidrelle::browser
