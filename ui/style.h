// The program's style sheets, added to the default screen's styles.
#pragma once

namespace vidrelle {

// Adds `css` for every widget on the default screen, once for each sheet
// however many windows ask for it.
void InstallStyle(const char* css);

}  // namespace vidrelle
