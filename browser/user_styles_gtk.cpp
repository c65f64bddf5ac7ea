/*
 * Hands CSS to the user content manager of a browser's web view, for all frames of its pages. A
 * PageLevelStyleSheet keeps one sheet object that can be added and renewed, while AddUserRules
 * makes sheets it does not hold on to.
 */
#include "browser/user_styles_gtk.h"

namespace vidrelle::browser {

namespace {

WebKitUserContentManager* ContentManager(WebKitBrowser& browser) {
  return webkit_web_view_get_user_content_manager(browser.web_view());
}

}  // namespace

PageLevelStyleSheet::PageLevelStyleSheet(const std::string& css)
    : sheet_(webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr)) {}

void PageLevelStyleSheet::AddTo(WebKitBrowser& browser) {
  webkit_user_content_manager_add_style_sheet(ContentManager(browser), sheet_.get());
}

void PageLevelStyleSheet::Renew(WebKitBrowser& browser) {
  WebKitUserContentManager* content = ContentManager(browser);
  // The sheet survives its removal because sheet_ holds a reference of its own.
  webkit_user_content_manager_remove_style_sheet(content, sheet_.get());
  webkit_user_content_manager_add_style_sheet(content, sheet_.get());
}

void AddUserRules(WebKitBrowser& browser, const std::vector<std::string>& rules) {
  WebKitUserContentManager* content = ContentManager(browser);
  // Each rule gets its own sheet, so an unclosed brace in one cannot swallow the next.
  for (const std::string& rule : rules) {
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(rule.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    // The manager keeps its own reference; this releases ours.
    webkit_user_style_sheet_unref(sheet);
  }
}

}  // namespace vidrelle::browser
