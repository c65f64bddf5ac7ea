#include "browser/page_document_gtk.h"

#include <cmath>
#include <limits>
#include <string>

#include "browser/browser_state_gtk.h"
#include "platform/ascii.h"

namespace vidrelle::browser {
namespace {

class Element : public IHTMLElement {
 public:
  explicit Element(StateRef state) : state_(std::move(state)) {}

  int32_t getAttribute(const std::string& name, int) override {
    const std::string lower = AsciiLower(name);
    auto state = Lock(state_);
    if (lower == "offsetheight" || lower == "offsetwidth") {
      auto [width, height] = state->FramedViewSize();
      return lower == "offsetheight" ? height : width;
    }
    if (lower == "scrolltop") return ToInt32(state->ScrollPosition(0), "scrollTop");
    if (lower == "scrollleft") return ToInt32(state->ScrollPosition(1), "scrollLeft");
    for (const char* property : {"scrollHeight", "scrollWidth"}) {
      if (lower == AsciiLower(property)) return ToInt32(state->ScrollSize(property), property);
    }
    throw BrowserError("Unknown attribute: " + name);
  }

 private:
  static int32_t ToInt32(double number, const char* property) {
    if (!std::isfinite(number)) throw BrowserError(std::string(property) + " is not a number");
    number = std::round(number);
    if (number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max()) {
      throw BrowserError(std::string(property) + " is out of range");
    }
    return static_cast<int32_t>(number);
  }

  StateRef state_;
};

class Window : public IHTMLWindow2 {
 public:
  explicit Window(StateRef state) : state_(std::move(state)) {}
  void scroll(int32_t x, int32_t y) override { Lock(state_)->ScrollTo(x, y); }

 private:
  StateRef state_;
};

class HtmlDocument : public IHTMLDocument2 {
 public:
  explicit HtmlDocument(StateRef state) : state_(std::move(state)) {}
  std::shared_ptr<IHTMLElement> body() override { return std::make_shared<Element>(state_); }
  std::shared_ptr<IHTMLWindow2> parentWindow() override { return std::make_shared<Window>(state_); }

 private:
  StateRef state_;
};

}  // namespace

StateRef::StateRef(const std::shared_ptr<WebKitBrowser::State>& state)
    : state(state), interruptions(state->interruptions) {}

std::shared_ptr<WebKitBrowser::State> Lock(const StateRef& ref) {
  auto state = ref.state.lock();
  if (!state || !state->view) throw BrowserError("The browser is closed");
  if (state->interruptions != ref.interruptions) {
    throw BrowserError(kProcessEndedText, BrowserError::Kind::ProcessEnded);
  }
  return state;
}

std::shared_ptr<IHTMLDocument2> PageDocument::AsHTMLDocument2() {
  auto state = Lock(state_);
  // Whatever the view renders has the interface: HTML, XHTML, SVG, text and
  // image documents alike. Only a document without a root element has nothing.
  static const ScriptCall has_root({"page-readings.js"}, "return hasRootElement();");
  JSValuePtr value = state->CallFunction(has_root, nullptr);
  if (!jsc_value_is_boolean(value.get()) || !jsc_value_to_boolean(value.get())) {
    throw BrowserError("Interface not supported");
  }
  return std::make_shared<HtmlDocument>(state_);
}

std::shared_ptr<IViewObject> PageDocument::QueryViewObject() {
  return std::make_shared<ViewObject>(state_);
}

}  // namespace vidrelle::browser
