/*
 * Asks the page on show for scroll metrics, its scroll box and element positions, and turns the
 * replies into checked C++ values. WebKitDocument hands out the other objects, each with a copy of
 * its PageHandle and so with the interruption count taken when that handle was made. Methods that
 * query the page first call Host(), which throws when the browser or the page's process is gone,
 * and keep the returned pointer across the co_await so that the host stays alive meanwhile.
 */
#include "browser/page_document_gtk.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace vidrelle::browser {
namespace {

class WebKitScrollingElement : public ScrollingElement {
 public:
  explicit WebKitScrollingElement(PageHandle page) : page_(std::move(page)) {}

  Task<int32_t> Read(PageMetric metric) override {
    const std::shared_ptr<WebViewHost> host = page_.Host();
    double number = co_await host->Read(metric);
    const std::string name = PageMetricName(metric);
    // Must precede the range check: comparisons with NaN are false, so NaN would pass it and the
    // cast would be undefined.
    if (!std::isfinite(number)) throw BrowserError(name + " is not a number");
    // Rounded before the range check, so 2147483647.4 still fits; 10.5 becomes 11 and -10.5
    // becomes -11.
    number = std::round(number);
    if (number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max()) {
      throw BrowserError(name + " is out of range");
    }
    co_return static_cast<int32_t>(number);
  }

 private:
  PageHandle page_;
};

class WebKitPageWindow : public PageWindow {
 public:
  explicit WebKitPageWindow(PageHandle page) : page_(std::move(page)) {}
  Task<void> ScrollTo(int32_t x, int32_t y) override {
    const std::shared_ptr<WebViewHost> host = page_.Host();
    co_await host->ScrollTo(x, y);
  }
  Task<void> ScrollBoxTo(int32_t top) override {
    const std::shared_ptr<WebViewHost> host = page_.Host();
    co_await host->ScrollTo(0, top, true);
  }

 private:
  PageHandle page_;
};

// The first four items of a script's array, each a finite number; `what`
// names it in the error when one is not.
std::array<double, 4> FourNumbers(JSCValue* array, const char* what) {
  std::array<double, 4> numbers{};
  for (unsigned i = 0; i < numbers.size(); ++i) {
    const JSValuePtr item(jsc_value_object_get_property_at_index(array, i));
    // An item missing from the array reads as undefined, so a short array throws like NaN or
    // infinity does; items past the fourth are ignored.
    numbers[i] = jsc_value_is_number(item.get()) ? jsc_value_to_double(item.get()) : NAN;
    if (!std::isfinite(numbers[i])) throw BrowserError(std::string(what) + " is not a number");
  }
  return numbers;
}

class WebKitHtmlDocument : public HtmlDocument {
 public:
  explicit WebKitHtmlDocument(PageHandle page) : page_(std::move(page)) {}
  std::shared_ptr<ScrollingElement> Element() override {
    return std::make_shared<WebKitScrollingElement>(page_);
  }
  std::shared_ptr<PageWindow> Window() override {
    return std::make_shared<WebKitPageWindow>(page_);
  }

  Task<ElementBox> FindElement(std::string selector) override {
    static const ScriptCall find("return readElementBox(selector);");
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    // The selector travels as an argument, not as part of the script's text, so quotes in it need
    // no escaping.
    g_variant_dict_insert(&args, "selector", "s", selector.c_str());
    const std::shared_ptr<WebViewHost> host = page_.Host();
    const JSValuePtr value = co_await host->calls().CallFunction(find, g_variant_dict_end(&args));
    ElementBox box;
    // A string reply stands for a bad selector, an array for the element's box; any other reply
    // returns `box` as constructed.
    if (jsc_value_is_string(value.get())) {
      box.found = ElementBox::Found::BadSelector;
      co_return box;
    }
    if (!jsc_value_is_array(value.get())) co_return box;
    const std::array<double, 4> sides = FourNumbers(value.get(), "The element's box");
    box = {ElementBox::Found::Yes, sides[0], sides[1], sides[2], sides[3]};
    co_return box;
  }

  Task<std::optional<ScrollBox>> Box() override {
    static const ScriptCall read_box("return readScrollBox();");
    const std::shared_ptr<WebViewHost> host = page_.Host();
    const JSValuePtr value = co_await host->calls().CallFunction(read_box, nullptr);
    if (!jsc_value_is_array(value.get())) co_return std::nullopt;
    std::array<int32_t, 4> sides{};
    const std::array<double, 4> numbers = FourNumbers(value.get(), "The scroll box");
    for (size_t i = 0; i < sides.size(); ++i) {
      // Checked before rounding, since the rounded value has to fit int32_t. The limit is
      // symmetric, so -2147483648 is refused here, though Read accepts it.
      if (std::abs(numbers[i]) > std::numeric_limits<int32_t>::max()) {
        throw BrowserError("The scroll box is out of range");
      }
      sides[i] = int32_t(std::lround(numbers[i]));
    }
    co_return ScrollBox{sides[0], sides[1], sides[2], sides[3]};
  }

 private:
  PageHandle page_;
};

}  // namespace

PageHandle::PageHandle(const std::shared_ptr<WebViewHost>& host)
    : host_(host), interruptions_(host->calls().interruptions()) {}

std::shared_ptr<WebViewHost> PageHandle::Host() const {
  auto host = host_.lock();
  if (!host || !host->view()) throw BrowserError("The browser is closed");
  // The handle's count is never updated: one made at 2 fails once the host's count is 3, and goes
  // on failing after a reload.
  if (host->calls().interruptions() != interruptions_) {
    throw BrowserError(kProcessEndedText, BrowserError::Kind::ProcessEnded);
  }
  return host;
}

// Does not go through Host(), so it does not throw: a closed browser is passed over, and a changed
// count is not looked at.
void PageHandle::RunWhenAnswering(const ScriptCall* script) const {
  if (auto host = host_.lock()) host->RunWhenAnswering(script);
}

Task<std::shared_ptr<HtmlDocument>> WebKitDocument::AsHtmlDocument() {
  auto host = page_.Host();
  // Whatever the view renders has the interface: HTML, XHTML, SVG, text and
  // image documents alike. Only a document without a root element has nothing.
  static const ScriptCall has_root("return hasRootElement();");
  JSValuePtr value = co_await host->calls().CallFunction(has_root, nullptr);
  if (!jsc_value_is_boolean(value.get()) || !jsc_value_to_boolean(value.get())) {
    throw BrowserError("Interface not supported", BrowserError::Kind::NoDocument);
  }
  // The copied handle keeps the old count, so if the process ended meanwhile, the new document
  // fails at its first query.
  co_return std::make_shared<WebKitHtmlDocument>(page_);
}

std::shared_ptr<PageView> WebKitDocument::View() { return std::make_shared<WebKitPageView>(page_); }

}  // namespace vidrelle::browser
