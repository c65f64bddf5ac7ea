// Runs a script in a page's own world the tests' way, not through the browser
// layer, and gives its value as text.
#pragma once

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "loopback_server.h"
#include "main_loop_gtk.h"

namespace vidrelle::testing {

enum class ScriptForm {
  Program,        // evaluated as it stands; its last value is the result
  AsyncFunction,  // the body of an async function, which may await and returns the result
};

// The script's value as text, or "error: " and the engine's message.
inline std::string RunPageScript(WebKitWebView* view, const std::string& script, ScriptForm form) {
  struct Result {
    ScriptForm form;
    bool done = false;
    std::string text;
  } result{form, false, {}};
  auto finish = [](GObject* source, GAsyncResult* async, gpointer data) {
    auto* out = static_cast<Result*>(data);
    GError* error = nullptr;
    JSCValue* value =
        out->form == ScriptForm::Program
            ? webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error)
            : webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async,
                                                                    &error);
    if (value) {
      char* text = jsc_value_to_string(value);
      out->text = text;
      g_free(text);
      g_object_unref(value);
    } else {
      out->text = std::string("error: ") + error->message;
      g_error_free(error);
    }
    out->done = true;
  };
  if (form == ScriptForm::Program) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, finish,
                                        &result);
  } else {
    webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, finish, &result);
  }
  if (!RunUntil([&] { return result.done; })) ADD_FAILURE() << "no answer to " << script;
  return result.text;
}

// The browser's limit for one call, for tests that wait it out.
constexpr int kShortReplyLimitMs = 1500;

// A statement that holds the page's script until `url` answers: a
// synchronous request, which keeps no core busy while it waits. The answer
// itself is refused, as the page's origin is another.
inline std::string WaitForRequest(const std::string& url) {
  return "const request = new XMLHttpRequest(); request.open('GET', '" + url +
         "', false); try { request.send(); } catch (e) { /* another origin */ }";
}

// A script that gives its page hold(): a request to `server` that holds the
// page `ms` long or (0) for ever. It first adds "busy" to the page's title,
// and begins in a task of its own, once the engine has told the view the title.
inline std::string HoldingScript(LoopbackServer& server, int ms = 0) {
  const std::string path = "/hold/" + std::to_string(ms);
  server.Handle(path, [ms](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply{200, {{"Content-Type", "text/plain"}}, "", ms};
    reply.hold = ms <= 0;
    return reply;
  });
  return "<script>function hold() { document.title += ' busy'; setTimeout(() => { " +
         WaitForRequest(server.Url(path)) + " }); }</script>";
}

// Starts the hold of the page in `view` (one with HoldingScript), without
// waiting for it to end, and runs the main loop until the view has the title
// it announces itself with: every later call into the page waits for it.
inline bool StartHold(WebKitWebView* view) {
  webkit_web_view_evaluate_javascript(view, "hold()", -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  return RunUntil([view] {
    const char* title = webkit_web_view_get_title(view);
    return title && std::string_view(title).ends_with("busy");
  });
}

}  // namespace vidrelle::testing
