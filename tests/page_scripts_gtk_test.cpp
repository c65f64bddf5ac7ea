// The program's page scripts on the real engine: an exception thrown in one is
// reported under the address and line of the file it comes from.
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
#include "temp_folder.h"

namespace vidrelle::browser {
namespace {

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
    browser_->Navigate(page);
    ASSERT_TRUE(RunUntil([&] {
      return !webkit_web_view_is_loading(view_) && browser_->CurrentAddress() == "file://" + page;
    }));
  }

  void TearDown() override {
    window_.remove();
    browser_.reset();
  }

  // The engine's error for `call`, run as the browser runs its calls, or "(no error)".
  std::string CallError(const ScriptCall& call) {
    struct Answer {
      bool done = false;
      std::string error = "(no error)";
    } answer;
    webkit_web_view_call_async_javascript_function(
        view_, call.body(), -1, nullptr, "vidrelle-test", call.source_uri(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Answer*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (value) g_object_unref(value);
          if (error) {
            out->error = error->message;
            g_error_free(error);
          }
          out->done = true;
        },
        &answer);
    EXPECT_TRUE(RunUntil([&] { return answer.done; })) << call.body();
    return answer.error;
  }

  testing::TempFolder temp_{"vidrelle-scripts-"};
  Gtk::Window window_;
  std::unique_ptr<WebKitBrowser> browser_;
  WebKitWebView* view_ = nullptr;
};

// Through the browser's own readings: the error the program reports.
TEST_F(PageScriptsTest, AReadingsErrorNamesItsScriptAndLine) {
  std::shared_ptr<ScrollingElement> body = browser_->CurrentDocument()->AsHtmlDocument()->Element();
  ASSERT_EQ(testing::RunPageScript(view_, "document.removeChild(document.documentElement); 'done'",
                                   testing::ScriptForm::Program),
            "done");
  std::string text = "(no error)";
  try {
    body->Read(PageMetric::ScrollTop);
  } catch (const BrowserError& error) {
    text = error.what();
  }
  EXPECT_EQ(text, Located("page-readings.js", "throw new Error('The document has no body')",
                          "Error: The document has no body"));
}

// A call made of several files: each error is located in the file it comes from.
TEST_F(PageScriptsTest, AnErrorNamesTheFileItComesFrom) {
  const char* const kStage[] = {"capture-stage.js", "capture-stage-object.js",
                                "capture-stage-rules.js"};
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
  };
  for (const Case& c : cases) {
    const ScriptCall call({kStage[0], kStage[1], kStage[2]}, c.call);
    EXPECT_EQ(CallError(call), c.error) << c.call;
  }
  // What goes wrong outside the files stays as the engine reports it.
  EXPECT_EQ(CallError(ScriptCall({"page-readings.js"}, "return noSuchFunction();")),
            "ReferenceError: Can't find variable: noSuchFunction");
  EXPECT_EQ(CallError(ScriptCall({"page-readings.js"}, "return readScrollPosition();")),
            "(no error)");
}

}  // namespace
}  // namespace vidrelle::browser
