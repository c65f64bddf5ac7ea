// Text read from files for showing in the toolkit, which takes only UTF-8.
#pragma once

#include <string>

namespace vidrelle {

// `bytes` itself when it is valid UTF-8; else its conversion from GB 18030 (the
// code page of lists kept on Chinese systems) when the whole text converts; else
// the text with every byte that is not part of a valid UTF-8 sequence replaced
// by U+FFFD.
std::string DisplayText(const std::string& bytes);

}  // namespace vidrelle
