/*
 * Builds the Chinese HTML pages that stand in for a page that ended or failed to load, and puts
 * load errors into words. EndedPageHtml and ErrorPageHtml write a title and a body, which
 * NoticePage sets into the notice-page.html resource through Fill. NoticePage inserts both as
 * markup, so text from outside has to pass through Escaped before it gets there. LoadErrorText and
 * ShowsErrorPage only read the error, which stays the caller's.
 */
#include "browser/notice_pages_gtk.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <initializer_list>

#include "browser/browser.h"
#include "browser/glib_owners.h"
#include "browser/script_resources_gtk.h"

namespace vidrelle::browser {
namespace {

struct Mark {
  const char* mark;
  std::string text;
};

// Puts each mark's text in its place in `page`, in one pass, so that a text
// holding a mark stays as it is.
std::string Fill(const std::string& page, std::initializer_list<Mark> marks) {
  std::string filled;
  size_t from = 0;
  for (;;) {
    size_t at = std::string::npos;
    const Mark* found = nullptr;
    for (const Mark& mark : marks) {
      const size_t here = page.find(mark.mark, from);
      // The earliest mark wins. npos is never less than `at`, so a mark that does not occur is
      // passed over.
      if (here < at) at = here, found = &mark;
    }
    if (!found) break;
    filled.append(page, from, at - from).append(found->text);
    // Continues behind the mark in `page`, so inserted text is never searched: a "{{title}}" found
    // at 4 is nine characters long, and the search goes on at 13.
    from = at + std::strlen(found->mark);
  }
  // Adds what follows the last mark, or the whole page when it holds none.
  return filled.append(page, from);
}

// Addresses and the engine's words come from outside: they must stay text.
std::string Escaped(const std::string& text) {
  // Angle brackets, ampersands and quotes become entities. The new buffer is freed on return,
  // after the result has copied it.
  GCharPtr escaped(g_markup_escape_text(text.c_str(), gssize(text.size())));
  return escaped.get();
}

// The program's pages share one look: a heading and what the user can do.
std::string NoticePage(const std::string& title, const std::string& body) {
  return Fill(ResourceText("notice-page.html"), {{"{{title}}", title}, {"{{body}}", body}});
}

}  // namespace

std::string EndedPageHtml(bool by_user) {
  return NoticePage(
      by_user ? "网页已结束" : "网页意外结束",
      std::string("<p>") +
          (by_user ? "这个网页没有响应，已按你的要求结束。" : "显示这个网页的进程意外结束了。") +
          "点“刷新”重新载入它，或者打开别的网址。</p>");
}

std::string ErrorPageHtml(const std::string& address, const std::string& reason) {
  return NoticePage("无法打开网页",
                    "<p>地址：<span id=\"address\">" + Escaped(address) +
                        "</span></p>\n<p>原因：<span id=\"reason\">" + Escaped(reason) +
                        "</span></p>\n<p>检查地址后点“刷新”重新载入，或者打开别的网址。</p>");
}

std::string LoadErrorText(const GError* error) {
  if (error == nullptr) return "网页没有载入";
  // Errors reach the view from the engine's other processes by domain and code.
  static const struct {
    // Error domains are quarks obtained at run time, so the table is filled on the first call that
    // gets this far.
    GQuark domain;
    int code;
    const char* text;
  } kTexts[] = {
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
       "这个地址给出的是要下载的文件，不是可以显示的网页"},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, "浏览器不能显示这种内容"},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, "浏览器不打开这个地址"},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, "浏览器不连接这个端口"},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, "浏览器不认识这个地址的协议"},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, "文件不存在"},
      {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "找不到这个文件或网页"},
      {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "没有访问权限"},
      {G_IO_ERROR, G_IO_ERROR_IS_DIRECTORY, "这是一个文件夹"},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "服务器拒绝了连接"},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "连接服务器超时"},
      {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, "找不到服务器"},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, "无法连到服务器"},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, "无法连到服务器所在的网络"},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "服务器中断了连接"},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "找不到服务器"},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, "暂时无法查到服务器的地址"},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, "网站的安全证书不可信（TLS 错误）"},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, "网页重定向的次数过多"},
  };
  for (const auto& entry : kTexts) {
    // A code has a meaning only within its domain, so both must match.
    if (g_error_matches(error, entry.domain, entry.code)) return entry.text;
  }
  // Stands after the table so that a bad certificate keeps its own text, while the other TLS codes
  // share this one.
  if (error->domain == G_TLS_ERROR) return "无法与网站建立安全连接（TLS 错误）";
  return TrimErrorText(error->message && *error->message ? error->message : "网页没有载入");
}

// A null error gives false. The three exceptions are loads that stopped without the page being at
// fault: cancelled, interrupted by a policy decision, or handed to a plugin.
bool ShowsErrorPage(const GError* error) {
  return error != nullptr &&
         !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
         !g_error_matches(error, WEBKIT_POLICY_ERROR,
                          WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
         !g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

}  // namespace vidrelle::browser
