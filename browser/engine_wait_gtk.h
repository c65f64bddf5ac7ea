// The blocking wait over the main loop: a browser call starts an engine request
// and runs the loop until the answer comes, while user input is held off.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "browser/glib_owners.h"

namespace vidrelle::browser {

// True while some wait runs.
bool IsInsideWait();

// Lets user input for the toplevel `window` through while a wait runs, so
// that it can stop a long run of calls; null drops all input again.
void LetInputThrough(GtkWidget* window);

// Lets close requests for the toplevel `window` through while a wait runs, so
// that closing it can stop a long run of calls; null drops them again.
void LetCloseThrough(GtkWidget* window);

// The user asks for the running work to stop (a capture's Cancel), or no longer.
void SetStopRequested(bool requested);
bool StopRequested();

// Runs `task` once the outermost wait has ended.
void RunAfterWaits(std::function<void()> task);

// Runs the main loop until `done` holds or `time_limit_ms` passes; returns
// whether `done` holds.
bool RunLoopUntil(const std::function<bool()>& done, int time_limit_ms);

// Starts an engine request with a cancellable, a callback and its data.
using StartRequest = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

// Starts the requests through `starts`, one after the other, and runs the main
// loop until all have answered, `stop` holds or `time_limit_ms` passes. Returns
// the answers in the order of `starts` for the matching finish functions, or
// none (the requests then are cancelled); sets `timed_out` when the time ran
// out. An answer that comes later is dropped.
std::vector<GObjectPtr<GAsyncResult>> WaitForReplies(const std::vector<StartRequest>& starts,
                                                     const std::function<bool()>& stop,
                                                     int time_limit_ms, bool& timed_out);

}  // namespace vidrelle::browser
