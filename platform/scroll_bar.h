// The scroll bar the simulated screen is laid out for.
#pragma once

namespace vidrelle {

// Width of a classic vertical scroll bar at 96 dpi: the margin the capture keeps
// between steps. Fixed whatever the GTK theme, so a page is cut at the same
// places on every desktop.
inline int VerticalScrollBarWidth() { return 17; }

}  // namespace vidrelle
