#pragma once

#include "app/command_line.h"

namespace vidrelle {

// Height of the browser in the hidden window: about what a maximised window
// leaves it on a 1080-line screen.
inline constexpr int kCommandLineViewHeight = 900;

// Saves the page at each width, showing no window. Reports each file written on
// stdout and each failure on stderr; returns the exit code, 0 only when every
// file was written.
int RunCaptureCommand(const CaptureRequest& request);

}  // namespace vidrelle
