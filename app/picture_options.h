// The options that choose the part of the page a picture holds and its
// background: --selector, --clip and --omit-background.
#pragma once

#include <span>
#include <string>

#include "app/capture_request.h"
#include "app/value_option.h"

namespace vidrelle {

// Those of the options that take a value.
std::span<const ValueOption> PictureValueOptions();

// Checks the options against each other, the picture type and the output
// name once the command line is read; the error text, or "".
std::string CheckPictureOptions(const CaptureRequest& request);

}  // namespace vidrelle
