#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vidrelle {

// 0 for a regular file; EISDIR for a folder, EINVAL for any other kind.
int NotRegularFileCode(mode_t mode);

// The whole file; nothing when it cannot be opened or read, with errno in `error`.
// Only regular files are read, and nothing waits: others give the code above,
// and `not_regular` (when given) tells them from the system's own failures.
std::optional<std::string> ReadWholeFile(const std::string& path, int& error,
                                         bool* not_regular = nullptr);

}  // namespace vidrelle
