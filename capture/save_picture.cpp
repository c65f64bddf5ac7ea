/*
 * Takes the browser's current document through to a picture file in one coroutine. It fetches the
 * document, its HTML interface and its view in turn, ending with nothing when one is missing.
 * CapturePage then works with a PictureEncoding, and that same object writes the returned image to
 * the target.
 */
#include "capture/save_picture.h"

#include <memory>

#include "capture/capture.h"
#include "capture/picture_encoding.h"

namespace vidrelle::capture {

Task<std::optional<SavedPicture>> SaveDocumentPicture(browser::Browser& browser,
                                                      PictureTarget target, PictureFormat format,
                                                      std::function<int()> scroll_bar_width,
                                                      PassCallback on_pass,
                                                      CaptureOptions options) {
  // Refers into the coroutine's own copy of the target, so it stays valid across the awaits and in
  // the catch blocks.
  const std::string& path = target.path;
  const std::shared_ptr<browser::Document> document = browser.CurrentDocument();
  if (!document) co_return std::nullopt;
  std::shared_ptr<browser::HtmlDocument> html;
  try {
    html = co_await document->AsHtmlDocument();
  } catch (const browser::BrowserError& error) {
    // A page that does not answer or has ended is told as the capture's failures
    // are; a document without the interface goes to the exception report.
    using Kind = browser::BrowserError::Kind;
    if (error.kind() != Kind::NoAnswer && error.kind() != Kind::ProcessEnded) throw;
    throw ToSaveError(std::current_exception(), path);
  }
  if (!html) co_return std::nullopt;
  const std::shared_ptr<browser::PageView> view = document->View();
  if (!view) co_return std::nullopt;
  try {
    // Lives in the coroutine frame across the await, as CapturePage is given its address.
    PictureEncoding encoding(format);
    std::unique_ptr<PageImage> image = co_await CapturePage(
        *html, *view, std::move(scroll_bar_width), &encoding, std::move(on_pass), options);
    co_return encoding.Write(std::move(image), target);
  } catch (...) {
    throw ToSaveError(std::current_exception(), path);
  }
}

}  // namespace vidrelle::capture
