/*
 * Calls page script functions through WebKitBrowser::CallScript and turns their JavaScript answers
 * into C++ values. The arguments travel in a dictionary whose keys are the parameter names used in
 * the script text, so a key and its use must change together. Both steps are coroutines that are
 * suspended while the page works.
 */
#include "browser/page_steps_gtk.h"

#include "platform/json_string.h"

namespace vidrelle::browser {

namespace {

// How much longer than its own limit a call into the page may take: the page
// ends the wait itself at its limit and answers.
constexpr int kAnswerMarginMs = 5000;

// The engine takes no lists as arguments: a list goes as its JSON text.
GVariant* StringList(const std::vector<std::string>& items) {
  // An empty list gives "[]"; a second item finds json longer than its opening bracket and so gets
  // a comma before it.
  std::string json = "[";
  for (const std::string& item : items) json += (json.size() > 1 ? "," : "") + JsonString(item);
  return g_variant_new_string((json + "]").c_str());
}

}  // namespace

// `unusable` is a reference written after the suspension, so the caller's string must outlive the
// task. It is set only when a selector fails; an empty `hidden` yields no rules either, and only
// `unusable` tells the two apart.
Task<std::vector<std::string>> HidingRules(WebKitBrowser& browser,
                                           std::vector<std::string> selectors,
                                           std::vector<std::string> hidden, std::string& unusable) {
  static const ScriptCall check(
      "const bad = unusableSelector(JSON.parse(selectors), JSON.parse(hidden));\n"
      "return bad === null ? JSON.parse(hidden).map(hidingRule) : {bad};");
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "selectors", StringList(selectors));
  g_variant_dict_insert_value(&arguments, "hidden", StringList(hidden));
  JSValuePtr answer = co_await browser.CallScript(check, g_variant_dict_end(&arguments));
  if (!jsc_value_is_array(answer.get())) {
    JSValuePtr bad(jsc_value_object_get_property(answer.get(), "bad"));
    GCharPtr text(jsc_value_to_string(bad.get()));
    unusable = text.get();
    co_return std::vector<std::string>{};
  }
  std::vector<std::string> rules;
  for (size_t i = 0; i < hidden.size(); ++i) {
    JSValuePtr rule(jsc_value_object_get_property_at_index(answer.get(), guint(i)));
    GCharPtr text(jsc_value_to_string(rule.get()));
    rules.push_back(text.get());
  }
  co_return rules;
}

Task<bool> WaitUntilShown(WebKitBrowser& browser, std::string selector, int time_ms) {
  // The await keeps a rejected promise inside ScriptCall's try block; returned without it, the
  // error would miss locatedError.
  static const ScriptCall wait("return await waitUntilShown(selector, timeMs);");
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "selector", "s", selector.c_str());
  g_variant_dict_insert(&arguments, "timeMs", "d", double(time_ms));
  // With time_ms at 10000 the page stops waiting at 10000 and the call at 15000.
  JSValuePtr shown =
      co_await browser.CallScript(wait, g_variant_dict_end(&arguments), time_ms + kAnswerMarginMs);
  co_return jsc_value_to_boolean(shown.get());
}

}  // namespace vidrelle::browser
