#include "browser/notice_pages_gtk.h"

#include <webkit2/webkit2.h>

#include <cstring>
#include <initializer_list>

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
      if (here < at) at = here, found = &mark;
    }
    if (!found) break;
    filled.append(page, from, at - from).append(found->text);
    from = at + std::strlen(found->mark);
  }
  return filled.append(page, from);
}

// Addresses and the engine's words come from outside: they must stay text.
std::string Escaped(const std::string& text) {
  GCharPtr escaped(g_markup_escape_text(text.c_str(), gssize(text.size())));
  return escaped.get();
}

}  // namespace

std::string EndedPageHtml(bool by_user) {
  return Fill(ResourceText("ended-page.html"),
              {{"{{title}}", by_user ? "网页已结束" : "网页意外结束"},
               {"{{reason}}", by_user ? "这个网页没有响应，已按你的要求结束。"
                                      : "显示这个网页的进程意外结束了。"}});
}

std::string ErrorPageHtml(const std::string& address, const std::string& reason) {
  return Fill(ResourceText("error-page.html"),
              {{"{{address}}", Escaped(address)}, {"{{reason}}", Escaped(reason)}});
}

bool ShowsErrorPage(const GError* error) {
  return error != nullptr &&
         !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
         !g_error_matches(error, WEBKIT_POLICY_ERROR,
                          WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
         !g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

}  // namespace vidrelle::browser
