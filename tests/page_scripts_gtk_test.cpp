// The program's page scripts on the real engine: evaluated once per document in
// the private world, and an exception thrown in one is reported under the
// address and line of the file it comes from.
#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <memory>
#include <sstream>
#include <string>

#include "browser/script_resources_gtk.h"
#include "browser/webkit_browser_gtk.h"
#include "main_loop_gtk.h"
#include "page_script_gtk.h"
#include "run_task.h"
#include "temp_folder.h"

namespace vidrelle::browser {
namespace {

using vidrelle::testing::RunUntilDone;

using testing::RunUntil;

// The number of the first line of the resource file `name` that holds `text`.
int LineOf(const char* name, const std::string& text) {
  std::istringstream lines(ResourceText(name));
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.find(text) != std::string::npos) return number;
  }
  ADD_FAILURE() << name << " has no line with " << text;
  return 0;
}

// "<address of `name`>:<line of `text`>: <error>", as the engine reports a
// script it cannot parse.
std::string Located(const char* name, const std::string& text, const std::string& error) {
  return std::string("resource:///vidrelle/browser/") + name + ":" +
         std::to_string(LineOf(name, text)) + ": " + error;
}

class PageScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_ = std::make_unique<WebKitBrowser>();
    window_.add(browser_->widget());
    window_.show_all();
    view_ = browser_->web_view();
    const std::string page = temp_.Join("page.html");
    testing::TempFolder::WriteFile(page, "<!DOCTYPE html><p>x");
    Open(page);
  }

  void TearDown() override {
    window_.remove();
    browser_.reset();
  }

  // The error the browser reports for `call`, or "(no error)".
  std::string CallError(const char* call) {
    try {
      RunUntilDone(browser_->CallScript(ScriptCall(call), nullptr));
    } catch (const BrowserError& error) {
      return error.what();
    }
    return "(no error)";
  }

  // The value of `call` through the browser, as text.
  std::string CallText(const char* call) {
    JSValuePtr value = RunUntilDone(browser_->CallScript(ScriptCall(call), nullptr));
    GCharPtr text(jsc_value_to_string(value.get()));
    return text.get();
  }

  // Opens `page` and waits until it has loaded.
  void Open(const std::string& page) {
    browser_->Navigate(page);
    ASSERT_TRUE(RunUntil([&] {
      return !webkit_web_view_is_loading(view_) && browser_->CurrentAddress() == "file://" + page;
    }));
  }

  testing::TempFolder temp_{"vidrelle-scripts-"};
  Gtk::Window window_;
  std::unique_ptr<WebKitBrowser> browser_;
  WebKitWebView* view_ = nullptr;
};

// Through the browser's own readings: the error the program reports.
TEST_F(PageScriptsTest, AReadingsErrorNamesItsScriptAndLine) {
  std::shared_ptr<ScrollingElement> body =
      RunUntilDone(browser_->CurrentDocument()->AsHtmlDocument())->Element();
  ASSERT_EQ(testing::RunPageScript(view_, "document.removeChild(document.documentElement); 'done'",
                                   testing::ScriptForm::Program),
            "done");
  std::string text = "(no error)";
  try {
    RunUntilDone(body->Read(PageMetric::ScrollTop));
  } catch (const BrowserError& error) {
    text = error.what();
  }
  EXPECT_EQ(text, Located("page-readings.js", "throw new Error('The document has no body')",
                          "Error: The document has no body"));
}

// Each error is located in the file it comes from.
TEST_F(PageScriptsTest, AnErrorNamesTheFileItComesFrom) {
  struct Case {
    const char* call;
    std::string error;
  };
  const Case cases[] = {
      {"return scanPage(null);",
       Located("capture-stage-rules.js", "return stage.fixed.has(el)",
               "TypeError: null is not an object (evaluating 'stage.fixed')")},
      {"return newStage({}).setStyle(null, 'top', '0');",
       Located("capture-stage-object.js", "saved = {had: el.hasAttribute('style')",
               "TypeError: null is not an object (evaluating 'el.hasAttribute')")},
      {"return await beginStage(null);",
       Located("capture-stage.js", "async function beginStage(",
               "TypeError: Right side of assignment cannot be destructured")},
      {"return readScrollSize('boxScrollHeight') + isShown(null);",
       Located("page-steps.js", "if (!el.checkVisibility(",
               "TypeError: null is not an object (evaluating 'el.checkVisibility')")},
  };
  for (const Case& c : cases) EXPECT_EQ(CallError(c.call), c.error) << c.call;
  // What goes wrong outside the files stays as the engine reports it.
  EXPECT_EQ(CallError("return noSuchFunction();"),
            "ReferenceError: Can't find variable: noSuchFunction");
  EXPECT_EQ(CallError("throw 'plain';"), "plain");
  EXPECT_EQ(CallError("return readScrollPosition();"), "(no error)");
}

// The page scripts are evaluated once per document, in the private world: a
// later call finds the functions an earlier one used. A new document, the
// same one loaded again, or a new web process has them evaluated afresh.
TEST_F(PageScriptsTest, ScriptsAreEvaluatedOncePerDocument) {
  const char* const kSame =
      "const first = globalThis.firstReader ?? (globalThis.firstReader = readScrollPosition);\n"
      "return first === readScrollPosition;";
  const char* const kFresh = "return globalThis.firstReader === undefined;";
  ASSERT_EQ(CallText(kSame), "true");
  EXPECT_EQ(CallText(kSame), "true");
  EXPECT_EQ(CallText("return readScrollSize('scrollHeight') > 0;"), "true");
  EXPECT_EQ(CallText(kSame), "true");
  // The page's own world sees nothing of ours.
  EXPECT_EQ(testing::RunPageScript(view_, "typeof readScrollPosition + typeof locatedError",
                                   testing::ScriptForm::Program),
            "undefinedundefined");

  const std::string other = temp_.Join("other.html");
  testing::TempFolder::WriteFile(other, "<!DOCTYPE html><p>y");
  Open(other);
  EXPECT_EQ(CallText(kFresh), "true");
  EXPECT_EQ(CallText(kSame), "true");

  bool reloaded = false;
  const gulong handler = g_signal_connect(
      view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
      }),
      &reloaded);
  webkit_web_view_reload(view_);
  const bool finished = RunUntil([&] { return reloaded; });
  g_signal_handler_disconnect(view_, handler);
  ASSERT_TRUE(finished);
  EXPECT_EQ(CallText(kFresh), "true");
  EXPECT_EQ(CallText(kSame), "true");

  webkit_web_view_terminate_web_process(view_);
  Open(temp_.Join("page.html"));
  EXPECT_EQ(CallText(kFresh), "true");
  EXPECT_EQ(CallText(kSame), "true");
}

}  // namespace
}  // namespace vidrelle::browser
