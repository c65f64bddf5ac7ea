/*
 * Reads the style sheet and script files up front, then brings each loaded page into the state to
 * be captured, in a fixed order: hide elements, pause, wait for an element, run the script. Each
 * step gives an error line, and the first one that is not empty stops the rest. ReadFiles must
 * come before AddStyleSheet and Prepare, which use the texts it stores. The sheet and the record
 * of browsers that have the hiding rules outlive a single page. Engine failures arrive as
 * BrowserError and leave as text.
 */
#include "app/page_preparation_gtk.h"

#include <cmath>

#include "browser/engine_replies_gtk.h"
#include "browser/page_steps_gtk.h"
#include "platform/errors.h"
#include "platform/read_file.h"

namespace vidrelle {

namespace {

// Rounds to the nearest, so that a product which floating point leaves just under a whole number
// is not cut to one less.
int Milliseconds(double seconds) { return int(std::lround(seconds * 1000)); }

// The script's error as the engine tells it, "<address>:<line>: <error>"
// when the error says where it comes from: in the user's words.
std::string ScriptErrorText(const std::string& file, const std::string& uri,
                            const std::string& error) {
  const std::string head = "--script 脚本 " + Quoted(file);
  if (error.rfind(uri + ":", 0) == 0) {
    const size_t digits = uri.size() + 1;
    const size_t end = error.find(": ", digits);
    // The first character that is not a digit must be the colon at `end`; otherwise the error is
    // shown whole, with no line number made out of it.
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
  // Reached only after a successful read, so `text` keeps what it held when the file cannot be
  // read.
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
  // Made from style_ on the first call and shared by later ones, so ReadFiles must have filled
  // style_ by then.
  if (!sheet_) sheet_.emplace(style_);
  sheet_->AddTo(browser);
}

Task<std::string> PagePreparation::Prepare(browser::WebKitBrowser& browser) {
  if (sheet_) sheet_->Renew(browser);
  try {
    co_return co_await Steps(browser);
  } catch (const browser::BrowserError& e) {
    // RunScript words the failures of its own engine call, so those caught here come from the
    // steps before it.
    const std::string text = PageFailureText(e.kind(), request_);
    co_return "网页没有完成保存前的准备：" + (text.empty() ? e.what() : text);
  }
}

Task<std::string> PagePreparation::Steps(browser::WebKitBrowser& browser) {
  std::string error = co_await HideElements(browser);
  // The pause comes before the wait and is not part of its limit: a delay of 2 seconds and a wait
  // of 10 can take 12 before the run gives up on the element.
  if (error.empty() && request_.delay_seconds > 0) {
    co_await browser::Pause(Milliseconds(request_.delay_seconds));
  }
  if (error.empty() && !request_.wait_for.empty()) error = co_await WaitUntilShown(browser);
  if (error.empty() && !request_.script_file.empty()) error = co_await RunScript(browser);
  co_return error;
}

// Before the capture stages the page, which looks at what is shown.
Task<std::string> PagePreparation::HideElements(browser::WebKitBrowser& browser) {
  // A wait selector alone is reason enough to go on: it joins the list handed to HidingRules,
  // while request_.hide goes separately as well. A selector that comes back in `unusable` thus
  // ends the preparation before any time is spent on the delay or the wait.
  if (request_.hide.empty() && request_.wait_for.empty()) co_return "";
  if (hiding_added_.count(&browser)) co_return "";
  std::vector<std::string> selectors = request_.hide;
  if (!request_.wait_for.empty()) selectors.push_back(request_.wait_for);
  std::string unusable;
  const std::vector<std::string> rules =
      co_await browser::HidingRules(browser, selectors, request_.hide, unusable);
  if (!unusable.empty()) co_return "CSS 选择器 " + Quoted(unusable) + " 不可用";
  browser::AddUserRules(browser, rules);
  // Noted only once the rules are added, so a browser whose selectors were refused goes through
  // the check again on its next page.
  hiding_added_.insert(&browser);
  co_return "";
}

Task<std::string> PagePreparation::WaitUntilShown(browser::WebKitBrowser& browser) {
  // The namespace is needed: without it the name would find this method instead of the engine's
  // function.
  if (co_await browser::WaitUntilShown(browser, request_.wait_for,
                                       Milliseconds(request_.wait_seconds))) {
    co_return "";
  }
  co_return "在 " + SecondsText(request_.wait_seconds) + " 秒内没有等到与 " +
      Quoted(request_.wait_for) + " 相符的元素显示出来";
}

Task<std::string> PagePreparation::RunScript(browser::WebKitBrowser& browser) {
  // g_filename_to_uri takes absolute paths only, so a relative one is first resolved against the
  // working folder: "a.js" in /tmp becomes "/tmp/a.js". It gives null for a path it cannot
  // convert.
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
  // The line break before the closing brace in `body` keeps a // comment on the script's last line
  // from swallowing the catch. The script gets the same limit as the wait for an element, counted
  // afresh.
  try {
    co_await browser.RunPageScript(body, address, Milliseconds(request_.wait_seconds));
  } catch (const browser::BrowserError& e) {
    if (e.kind() == browser::BrowserError::Kind::NoAnswer) {
      co_return "--script 脚本 " + Quoted(request_.script_file) + " 在 " +
          SecondsText(request_.wait_seconds) + " 秒内没有完成";
    }
    // Failures of the page itself are sorted out first; what is left is taken as the script's own
    // error, whose text may start with the `address` passed above, where ScriptErrorText looks for
    // the line number.
    if (const std::string text = PageFailureText(e.kind(), request_); !text.empty()) {
      co_return text;
    }
    co_return ScriptErrorText(request_.script_file, address, e.what());
  }
  co_return "";
}

}  // namespace vidrelle
