// The windows' style sheets: the .css files of ui/resources, compiled into the
// program as a GResource and added to the default screen's styles.
#pragma once

namespace vidrelle {

// Adds the style sheet `name` (such as "main-window.css") for every widget on
// the default screen, once however many windows ask for it.
void InstallStyle(const char* name);

}  // namespace vidrelle
