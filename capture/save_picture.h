// The picture button's work once the user has chosen a file.
#pragma once

#include <functional>
#include <string>

#include "browser/browser.h"
#include "capture/capture.h"
#include "capture/picture.h"

namespace vidrelle::capture {

// Captures the browser's whole page and writes it to `path`. Does nothing when
// there is no document or it has no view object. A document with nothing
// rendered raises BrowserError("Interface not supported"); any failure of the
// capture or the writing, a stop by `on_pass` included, raises SaveError with
// the file at `path` untouched. Returns whether the picture was written.
// `options` choose the part of the page and the density (see CapturePage).
bool SaveDocumentPicture(browser::Browser& browser, const std::string& path, PictureType type,
                         const std::function<int()>& scroll_bar_width,
                         const PassCallback& on_pass = {}, const CaptureOptions& options = {});

}  // namespace vidrelle::capture
