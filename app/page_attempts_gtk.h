// How a page's load went, for the run's messages and its next attempt.
#pragma once

#include <string>

#include "browser/page_load_gtk.h"

namespace vidrelle {

// Whether a load that went so may go better the next time: after a network
// error or a server's fault (5xx), not after a login refused, a page that did
// not load in time, or one the server does not give (4xx).
bool WorthRetrying(const browser::PageLoad& load);

// What went wrong with the load of `address`, `tried` naming what was loaded:
// why it failed, or the server's error answer.
std::string LoadFailureText(const std::string& address, const std::string& tried,
                            const browser::PageLoad& load);

}  // namespace vidrelle
