// The picture button's work once the user has chosen a file.
#pragma once

#include <functional>
#include <string>

#include "browser/browser.h"
#include "capture/picture.h"

namespace vidrelle::capture {

// Captures the browser's whole page and writes it to `path`. Does nothing when
// there is no document or it has no view object. A document that is not HTML
// raises BrowserError("Interface not supported"); any failure of the capture or
// the writing ends quietly, the file at `path` untouched; its reason goes to
// `failure` when given. Returns whether the picture was written.
bool SaveDocumentPicture(browser::IWebBrowser& browser, const std::string& path, PictureType type,
                         const std::function<int()>& scroll_bar_width,
                         std::string* failure = nullptr);

}  // namespace vidrelle::capture
