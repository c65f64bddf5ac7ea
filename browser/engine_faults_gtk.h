// Faults of the engine that the browser layer works around, each with the
// versions of WebKitGTK it was seen in, so that a workaround can be checked
// against the engine that runs and dropped once the engine no longer has it.
// None of them has an upstream report we know of; each is described where
// it is worked around:
// - a web process ended before it tells its number ends the whole program
//   (process_start_guard.cpp), seen in 2.50;
// - a part of the view redrawn on its own is drawn from mirrored rows
//   (view_redraw_gtk.h), seen in 2.50;
// - from a navigation's start to the next page's first frame the view draws
//   no change of size (view_stand_in_gtk.h), seen in 2.50;
// - a call left pending in a page that enters the page cache is never
//   answered, and its pending reply keeps the view alive
//   (engine_calls_gtk.h), seen in 2.50.
#pragma once

namespace vidrelle::browser {

// Whether the running engine is one the faults were seen in: 2.50 (Debian
// 12's WebKitGTK 2.50.6) or later. Older engines work differently and get no
// workaround.
bool EngineHasKnownFaults();

}  // namespace vidrelle::browser
