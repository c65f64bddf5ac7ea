#pragma once

#include <optional>
#include <string>

namespace vidrelle {

// The whole file; nothing when it cannot be opened or read, with errno in `error`.
std::optional<std::string> ReadWholeFile(const std::string& path, int& error);

}  // namespace vidrelle
