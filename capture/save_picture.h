// The picture button's work once the user has chosen a file.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "browser/browser.h"
#include "capture/capture.h"
#include "capture/picture.h"

namespace vidrelle::capture {

// Captures the browser's whole page and writes it to the target. Does nothing
// when there is no document or it has no view object. A document with nothing
// rendered raises BrowserError("Interface not supported"); any failure of the
// capture or the writing, a stop by `on_pass` included, raises SaveError with
// a target file untouched. Returns what was written, nothing when nothing was.
// `options` choose the part of the page and the density (see CapturePage).
Task<std::optional<SavedPicture>> SaveDocumentPicture(browser::Browser& browser,
                                                      PictureTarget target, PictureFormat format,
                                                      std::function<int()> scroll_bar_width,
                                                      PassCallback on_pass, CaptureOptions options);
// The whole page, at 1 (not a coroutine itself, as CapturePage's).
inline Task<std::optional<SavedPicture>> SaveDocumentPicture(browser::Browser& browser,
                                                             PictureTarget target,
                                                             PictureFormat format,
                                                             std::function<int()> scroll_bar_width,
                                                             PassCallback on_pass = {}) {
  return SaveDocumentPicture(browser, std::move(target), std::move(format),
                             std::move(scroll_bar_width), std::move(on_pass), CaptureOptions());
}

}  // namespace vidrelle::capture
