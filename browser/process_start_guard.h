// The engine learns each of its processes' numbers from the process itself,
// over a socket, right after starting it, and ends the whole program when a
// process closes that socket without telling it: one that the memory killer
// or a crash ends while it is still loading. The guard answers that read
// instead with a number no process can have, so that the engine goes on, finds
// the process gone and reports it as it reports any crash of a page's process.
#pragma once

namespace vidrelle::browser {

// A number above the largest the system gives a process: signals sent to it
// reach nothing.
inline constexpr int kNoProcess = 0x7FFFFFFF;

// How many starts the guard has answered so far. Calling it also links the
// guard into the program.
int ProcessStartsAnswered();

}  // namespace vidrelle::browser
