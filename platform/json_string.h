// Text as a JSON string, for scripts that read what the program writes and
// for values handed to page scripts.
#pragma once

#include <string>

namespace vidrelle {

// `text` as a JSON string, quotes included. Bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

}  // namespace vidrelle
