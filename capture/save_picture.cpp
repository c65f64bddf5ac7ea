#include "capture/save_picture.h"

#include <memory>

#include "capture/capture.h"
#include "capture/picture_encoding.h"

namespace vidrelle::capture {

std::optional<SavedPicture> SaveDocumentPicture(browser::Browser& browser,
                                                const PictureTarget& target,
                                                const PictureFormat& format,
                                                const std::function<int()>& scroll_bar_width,
                                                const PassCallback& on_pass,
                                                const CaptureOptions& options) {
  const std::string& path = target.path;
  const std::shared_ptr<browser::Document> document = browser.CurrentDocument();
  if (!document) return std::nullopt;
  std::shared_ptr<browser::HtmlDocument> html;
  try {
    html = document->AsHtmlDocument();
  } catch (const browser::BrowserError& error) {
    // A page that does not answer or has ended is told as the capture's failures
    // are; a document without the interface goes to the exception report.
    using Kind = browser::BrowserError::Kind;
    if (error.kind() != Kind::NoAnswer && error.kind() != Kind::ProcessEnded) throw;
    throw ToSaveError(std::current_exception(), path);
  }
  if (!html) return std::nullopt;
  const std::shared_ptr<browser::PageView> view = document->View();
  if (!view) return std::nullopt;
  try {
    PictureEncoding encoding(format);
    return encoding.Write(CapturePage(*html, *view, scroll_bar_width, &encoding, on_pass, options),
                          target);
  } catch (...) {
    throw ToSaveError(std::current_exception(), path);
  }
}

}  // namespace vidrelle::capture
