// A command-line run's standard error output carries the program's own lines.
#pragma once

namespace vidrelle {

// The libraries' messages, and everything the engine's processes print (they
// inherit descriptor 2), go nowhere from now on; std::cerr keeps the real
// stream, and a library's fatal error is still told there.
void QuietLibraries();

// The descriptor of the real standard error output.
int OwnStandardError();

}  // namespace vidrelle
