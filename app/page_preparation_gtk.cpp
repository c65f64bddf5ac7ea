#include "app/page_preparation_gtk.h"

#include <cmath>

#include "app/run_report.h"
#include "browser/engine_wait_gtk.h"
#include "platform/errors.h"
#include "platform/read_file.h"

namespace vidrelle {

namespace {

// How much longer than its own limit a call into the page may take: the page
// ends the wait itself at its limit and answers.
constexpr int kAnswerMarginMs = 5000;

int Milliseconds(double seconds) { return int(std::lround(seconds * 1000)); }

// The engine takes no lists as arguments: a list goes as its JSON text.
GVariant* StringList(const std::vector<std::string>& items) {
  std::string json = "[";
  for (const std::string& item : items) json += (json.size() > 1 ? "," : "") + JsonString(item);
  return g_variant_new_string((json + "]").c_str());
}

// The script's error as the engine tells it, "<address>:<line>: <error>"
// when the error says where it comes from: in the user's words.
std::string ScriptErrorText(const std::string& file, const std::string& uri,
                            const std::string& error) {
  const std::string head = "--script 脚本 " + Quoted(file);
  if (error.rfind(uri + ":", 0) == 0) {
    const size_t digits = uri.size() + 1;
    const size_t end = error.find(": ", digits);
    if (end != std::string::npos && end > digits &&
        error.find_first_not_of("0123456789", digits) == end) {
      return head + " 第 " + error.substr(digits, end - digits) + " 行出错：" +
             error.substr(end + 2);
    }
  }
  return head + " 出错：" + error;
}

}  // namespace

std::string PageFailureText(browser::BrowserError::Kind kind, const CaptureRequest& request) {
  // Nothing else the run does changes the page.
  const std::string script =
      request.script_file.empty() ? "" : "--script 脚本 " + Quoted(request.script_file);
  switch (kind) {
    case browser::BrowserError::Kind::PageChanged:
      return script.empty() ? "网页转到了另一个地址"
                            : script + " 让网页转到了另一个地址，原来的网页已不在";
    case browser::BrowserError::Kind::NoDocument:
      return script.empty() ? "网页没有根元素（<html>），没有可保存的内容"
                            : script + " 删除了网页的根元素（<html>），没有可保存的内容";
    default:
      return "";
  }
}

std::string ReadOptionFile(const std::string& option, const std::string& path, std::string& text) {
  int error = 0;
  bool not_regular = false;
  std::optional<std::string> bytes = ReadWholeFile(path, error, &not_regular);
  if (!bytes) {
    return "无法读取 " + option + " 文件 " + Quoted(path) + "：" +
           (not_regular ? kNotRegularFileText : SystemErrorText(error));
  }
  text = std::move(*bytes);
  return "";
}

std::string PagePreparation::ReadFiles() {
  if (!request_.style_file.empty()) {
    const std::string error = ReadOptionFile("--style", request_.style_file, style_);
    if (!error.empty()) return error;
  }
  if (!request_.script_file.empty()) {
    const std::string error = ReadOptionFile("--script", request_.script_file, script_);
    if (!error.empty()) return error;
  }
  return "";
}

void PagePreparation::AddStyleSheet(browser::WebKitBrowser& browser) {
  if (request_.style_file.empty()) return;
  // At the page's own level, so that it weighs as one of the page's sheets
  // (one placed before the page's own).
  if (!sheet_) {
    sheet_.reset(webkit_user_style_sheet_new(style_.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                             WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr));
  }
  webkit_user_content_manager_add_style_sheet(
      webkit_web_view_get_user_content_manager(browser.web_view()), sheet_.get());
}

// The engine takes the sheets it is given before a page into the page's style
// only once the page's own sheets change: a page without any would never get
// it. Given again, it goes into the page at once.
void PagePreparation::RenewStyleSheet(browser::WebKitBrowser& browser) {
  if (!sheet_) return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(browser.web_view());
  webkit_user_content_manager_remove_style_sheet(content, sheet_.get());
  webkit_user_content_manager_add_style_sheet(content, sheet_.get());
}

std::string PagePreparation::Prepare(browser::WebKitBrowser& browser) {
  RenewStyleSheet(browser);
  try {
    std::string error = HideElements(browser);
    if (error.empty() && request_.delay_seconds > 0) {
      browser::RunLoopUntil([] { return false; }, Milliseconds(request_.delay_seconds));
    }
    if (error.empty() && !request_.wait_for.empty()) error = WaitUntilShown(browser);
    if (error.empty() && !request_.script_file.empty()) error = RunScript(browser);
    return error;
  } catch (const browser::BrowserError& e) {
    const std::string text = PageFailureText(e.kind(), request_);
    return "网页没有完成保存前的准备：" + (text.empty() ? e.what() : text);
  }
}

// Before the capture stages the page, which looks at what is shown.
std::string PagePreparation::HideElements(browser::WebKitBrowser& browser) {
  if (hiding_added_ || (request_.hide.empty() && request_.wait_for.empty())) return "";
  static const browser::ScriptCall check(
      "const bad = unusableSelector(JSON.parse(selectors), JSON.parse(hidden));\n"
      "return bad === null ? JSON.parse(hidden).map(hidingRule) : {bad};");
  std::vector<std::string> selectors = request_.hide;
  if (!request_.wait_for.empty()) selectors.push_back(request_.wait_for);
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "selectors", StringList(selectors));
  g_variant_dict_insert_value(&arguments, "hidden", StringList(request_.hide));
  browser::JSValuePtr answer = browser.CallScript(check, g_variant_dict_end(&arguments));
  if (!jsc_value_is_array(answer.get())) {
    browser::JSValuePtr bad(jsc_value_object_get_property(answer.get(), "bad"));
    browser::GCharPtr text(jsc_value_to_string(bad.get()));
    return "CSS 选择器 " + Quoted(text.get()) + " 不可用";
  }
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(browser.web_view());
  for (size_t i = 0; i < request_.hide.size(); ++i) {
    browser::JSValuePtr rule(jsc_value_object_get_property_at_index(answer.get(), guint(i)));
    browser::GCharPtr text(jsc_value_to_string(rule.get()));
    // At the user's level, whose important rules outweigh even the page's.
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(text.get(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
  }
  hiding_added_ = true;
  return "";
}

std::string PagePreparation::WaitUntilShown(browser::WebKitBrowser& browser) {
  static const browser::ScriptCall wait("return await waitUntilShown(selector, timeMs);");
  const int time_ms = Milliseconds(request_.wait_seconds);
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "selector", "s", request_.wait_for.c_str());
  g_variant_dict_insert(&arguments, "timeMs", "d", double(time_ms));
  browser::JSValuePtr shown =
      browser.CallScript(wait, g_variant_dict_end(&arguments), time_ms + kAnswerMarginMs);
  if (jsc_value_to_boolean(shown.get())) return "";
  return "在 " + SecondsText(request_.wait_seconds) + " 秒内没有等到与 " +
         Quoted(request_.wait_for) + " 相符的元素显示出来";
}

std::string PagePreparation::RunScript(browser::WebKitBrowser& browser) {
  browser::GCharPtr absolute(g_canonicalize_filename(request_.script_file.c_str(), nullptr));
  browser::GCharPtr uri(g_filename_to_uri(absolute.get(), nullptr, nullptr));
  const std::string address = uri ? uri.get() : "";
  // On the script's first line, so that its lines keep their numbers. An error
  // thrown while it runs tells where it comes from, as one it cannot parse does;
  // any other value thrown goes as its text, which the engine cannot make of
  // every value (a symbol) and then tells in English.
  const std::string body =
      "try {" + script_ +
      "\n} catch (vidrelleError) {\n"
      "  const e = vidrelleError;\n"
      "  if (e instanceof Error) {\n"
      "    throw e.sourceURL && typeof e.line === 'number' ? `${e.sourceURL}:${e.line}: ${e}` : "
      "e;\n"
      "  }\n"
      "  let text;\n"
      "  try { text = String(e); } catch { text = Object.prototype.toString.call(e); }\n"
      "  throw text || '抛出了空的值';\n"
      "}\n";
  try {
    browser.RunPageScript(body, address, Milliseconds(request_.wait_seconds));
  } catch (const browser::BrowserError& e) {
    if (e.kind() == browser::BrowserError::Kind::NoAnswer) {
      return "--script 脚本 " + Quoted(request_.script_file) + " 在 " +
             SecondsText(request_.wait_seconds) + " 秒内没有完成";
    }
    if (const std::string text = PageFailureText(e.kind(), request_); !text.empty()) return text;
    return ScriptErrorText(request_.script_file, address, e.what());
  }
  return "";
}

}  // namespace vidrelle
