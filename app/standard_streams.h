// A command-line run's standard streams carry the program's own output: the
// engine's processes, which inherit descriptors 1 and 2, get neither.
#pragma once

namespace vidrelle {

// std::cout writes to the real standard output from now on, which no other
// process is given: a reader of it sees its end when the program ends, killed
// too, not when the last of the engine's processes does.
void KeepStandardOutput();

// The libraries' messages, and everything the engine's processes print (they
// inherit descriptor 2), go nowhere from now on; std::cerr keeps the real
// stream, and a library's fatal error is still told there.
void QuietLibraries();

// The descriptor of the real standard output, for a picture written there.
int OwnStandardOutput();

// The descriptor of the real standard error output.
int OwnStandardError();

}  // namespace vidrelle
