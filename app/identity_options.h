// The options of the browser's identity for a command-line run: --user-agent,
// --header, --cookies and --color-scheme.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "app/capture_request.h"
#include "app/value_option.h"

namespace vidrelle {

// These options.
std::span<const ValueOption> IdentityOptions();

// A header given as "Name: value": the name an HTTP token, the value without
// line breaks or other control characters but tabs; the value's outer blanks
// dropped. Nothing when it is not one.
std::optional<std::pair<std::string, std::string>> ParseHeader(const std::string& text);

}  // namespace vidrelle
