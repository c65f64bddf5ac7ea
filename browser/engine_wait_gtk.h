// The blocking wait over the main loop: a browser call starts an engine request
// and runs the loop until the answer comes, while user input is held off.
#pragma once

#include <gio/gio.h>

#include <functional>

#include "browser/glib_owners.h"

namespace vidrelle::browser {

// True while some wait runs.
bool IsInsideWait();

// Runs `task` once the outermost wait has ended.
void RunAfterWaits(std::function<void()> task);

// Runs the main loop until `done` holds or `time_limit_ms` passes; returns
// whether `done` holds.
bool RunLoopUntil(const std::function<bool()>& done, int time_limit_ms);

// Starts an engine request with a cancellable, a callback and its data.
using StartRequest = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

// Starts the request through `start` and runs the main loop until its answer
// comes, `stop` holds or `time_limit_ms` passes. Returns the answer for the
// matching finish function, or null (the request then is cancelled); sets
// `timed_out` when the time ran out. An answer that comes later is dropped.
GObjectPtr<GAsyncResult> WaitForReply(const StartRequest& start, const std::function<bool()>& stop,
                                      int time_limit_ms, bool& timed_out);

}  // namespace vidrelle::browser
