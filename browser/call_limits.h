// How long the engine has to answer a call into a page.
#pragma once

namespace vidrelle::browser {

// One call, unless the browser is given another limit.
inline constexpr int kReplyTimeLimitMs = 10000;
// A page asked to stop, to answer a check.
inline constexpr int kStopCheckMs = 1000;

}  // namespace vidrelle::browser
