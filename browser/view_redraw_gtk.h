// Keeping what the web view shows whole: a part of the view redrawn on its own
// (the place of a closed dialog or list) is drawn wrong by the engine.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace vidrelle::browser {

// Runs `hook` with each region invalidated in `window` (in its coordinates),
// or in a window inside it that is drawn with it, before GDK keeps the region:
// the hook may add to it. One hook per `owner`.
void AddInvalidateHook(GdkWindow* window, const void* owner,
                       std::function<void(cairo_region_t*)> hook);
void RemoveInvalidateHook(GdkWindow* window, const void* owner);

// From now on, whatever redraws part of `view` redraws all of it. The engine
// paints a part from the rows of its frame mirrored top to bottom, so the
// part stays empty until the engine's next frame, and none comes while a
// load waits for its page.
void RedrawViewWhole(GtkWidget* view);

}  // namespace vidrelle::browser
