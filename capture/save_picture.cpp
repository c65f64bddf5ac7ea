#include "capture/save_picture.h"

#include <memory>
#include <new>

#include "capture/capture.h"
#include "capture/picture_encoding.h"

namespace vidrelle::capture {

bool SaveDocumentPicture(browser::IWebBrowser& browser, const std::string& path, PictureType type,
                         const std::function<int()>& scroll_bar_width, std::string* failure) {
  const std::shared_ptr<browser::IDocument> document = browser.Document();
  if (!document) return false;
  const std::shared_ptr<browser::IHTMLDocument2> html = document->AsHTMLDocument2();
  if (!html) return false;
  const std::shared_ptr<browser::IViewObject> view = document->QueryViewObject();
  if (!view) return false;
  try {
    PictureEncoding encoding(type);
    encoding.Write(CapturePage(*html, *view, scroll_bar_width, &encoding), path);
    return true;
  } catch (const std::bad_alloc&) {
    if (failure) *failure = "not enough memory for a picture of this page";
    return false;
  } catch (const std::exception& e) {
    if (failure) *failure = e.what();
    return false;
  } catch (...) {
    // The button has no error report: a picture that cannot be made is not made.
    return false;
  }
}

}  // namespace vidrelle::capture
