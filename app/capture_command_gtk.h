#pragma once

#include "app/command_line.h"

namespace vidrelle {

// Height of the browser in the hidden window by default: the view and its frame.
inline constexpr int kCommandLineViewHeight = kDefaultViewHeight + 4;

// Saves each page of the request's addresses (completed: see
// CompleteAddresses) at each width, showing no window, with one browser, or
// `jobs` side by side. Reports each file written on stdout (on stderr, with a
// JSON line on stdout, for `json`) and each failure on stderr, and goes on
// after it; returns the exit code, 0 only when every file was written.
int RunCaptureCommand(const CaptureRequest& request);

}  // namespace vidrelle
