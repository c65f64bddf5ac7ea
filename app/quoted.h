// How the command line's messages quote what the user gave.
#pragma once

#include <string>

namespace vidrelle {

// A value the user gave, as the command line's messages quote it.
inline std::string Quoted(const std::string& text) { return "“" + text + "”"; }

}  // namespace vidrelle
