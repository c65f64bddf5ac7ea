// The options that choose the part of the page a picture holds and its
// background: --selector, --clip and --omit-background.
#pragma once

#include <string>

#include "app/capture_request.h"

namespace vidrelle {

// Whether `name` is one of those options that take a value.
bool IsPictureValueOption(const std::string& name);

// Takes the value of such an option into the request; the error text, or "".
std::string TakePictureOption(const std::string& name, const std::string& value,
                              CaptureRequest& request);

// Checks the options against each other, the picture type and the output
// name once the command line is read; the error text, or "".
std::string CheckPictureOptions(const CaptureRequest& request);

}  // namespace vidrelle
