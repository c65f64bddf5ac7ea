// The program's own pages shown in the view in place of a page that cannot be
// shown, under that page's address so that Refresh and Back act on it.
#pragma once

#include <glib.h>

#include <string>

namespace vidrelle::browser {

// A page whose process has ended, by the user's request or not.
std::string EndedPageHtml(bool by_user);

// Why a load failed, in Chinese for the common reasons, else the engine's own words.
std::string LoadErrorText(const GError* error);

// A page that could not be opened: its address and the reason, both as text.
std::string ErrorPageHtml(const std::string& address, const std::string& reason);

// Whether a failed load stands for a page that could not be opened; a load
// cancelled by another, or refused by the view's own policy, does not.
bool ShowsErrorPage(const GError* error);

}  // namespace vidrelle::browser
