// The languages a browser asks pages for (Accept-Language), from the locale.
#pragma once

#include <string>
#include <vector>

namespace vidrelle::browser {

// The languages of `locale_names` (as GLib lists them, most wanted first:
// "zh_CN.UTF-8", "zh_CN", "zh", "C") as pages know them: "zh-CN", "zh". The C
// and POSIX locales name no language; a list of nothing else asks for English.
std::vector<std::string> PreferredLanguages(const std::vector<std::string>& locale_names);

}  // namespace vidrelle::browser
