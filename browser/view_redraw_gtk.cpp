/*
 * Widens a partial redraw of a widget to the widget's whole area, through hooks that see each
 * region GDK invalidates in a window. A window's hooks are a list kept as data on the GdkWindow
 * itself, and RunHooks, its one invalidate handler, runs them in turn. RedrawViewWhole ties a
 * WholeView to the widget, which adds its hook to the toplevel window at realize and removes it at
 * unrealize or when the widget goes away.
 */
#include "browser/view_redraw_gtk.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vidrelle::browser {

namespace {

using Hooks = std::vector<std::pair<const void*, std::function<void(cairo_region_t*)>>>;

constexpr char kHooksKey[] = "vidrelle-invalidate-hooks";
constexpr char kWholeViewKey[] = "vidrelle-whole-view";

// GDK keeps one plain function a window; the hooks it runs are kept on the window.
void RunHooks(GdkWindow* window, cairo_region_t* region) {
  if (auto* hooks = static_cast<Hooks*>(g_object_get_data(G_OBJECT(window), kHooksKey))) {
    for (auto& [owner, hook] : *hooks) hook(region);
  }
}

// The widget's whole area in `toplevel`'s coordinates; false when it is not
// drawn in that window.
bool AreaIn(GtkWidget* widget, GdkWindow* toplevel, cairo_rectangle_int_t& area) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !gtk_widget_is_drawable(widget)) return false;
  double x = 0, y = 0;
  // A widget without a window of its own is placed by its allocation within its parent's window;
  // one with its own window starts at (0, 0) of it.
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    x = allocation.x;
    y = allocation.y;
  }
  // Each step adds the window's place in its parent: from (0, 0), a window at (10, 40) directly
  // under `toplevel` gives (10, 40). Reaching null means that `toplevel` is not an ancestor.
  while (window && window != toplevel) {
    gdk_window_coords_to_parent(window, x, y, &x, &y);
    window = gdk_window_get_parent(window);
  }
  if (window != toplevel) return false;
  area = {int(x), int(y), gtk_widget_get_allocated_width(widget),
          gtk_widget_get_allocated_height(widget)};
  return true;
}

// The window whose region the view is drawn in, while the view is realized.
struct WholeView {
  GtkWidget* view;
  GdkWindow* toplevel = nullptr;  // a reference held

  void Attach() {
    Detach();
    GtkWidget* top = gtk_widget_get_toplevel(view);
    if (!gtk_widget_is_toplevel(top) || !gtk_widget_get_window(top)) return;
    toplevel = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
    AddInvalidateHook(toplevel, this, [this](cairo_region_t* region) {
      cairo_rectangle_int_t area;
      if (!AreaIn(view, toplevel, area)) return;
      // Only a partial overlap is widened: in a view of 800 x 600, a 100 x 50 part becomes the
      // full 800 x 600, while a region already covering the view or wholly outside it stays as it
      // is.
      if (cairo_region_contains_rectangle(region, &area) == CAIRO_REGION_OVERLAP_PART) {
        cairo_region_union_rectangle(region, &area);
      }
    });
  }
  void Detach() {
    if (!toplevel) return;
    RemoveInvalidateHook(toplevel, this);
    g_object_unref(std::exchange(toplevel, nullptr));
  }
};

}  // namespace

void AddInvalidateHook(GdkWindow* window, const void* owner,
                       std::function<void(cairo_region_t*)> hook) {
  auto* hooks = static_cast<Hooks*>(g_object_get_data(G_OBJECT(window), kHooksKey));
  if (!hooks) {
    hooks = new Hooks;
    g_object_set_data_full(G_OBJECT(window), kHooksKey, hooks,
                           [](gpointer data) { delete static_cast<Hooks*>(data); });
    gdk_window_set_invalidate_handler(window, RunHooks);
  }
  std::erase_if(*hooks, [owner](const auto& entry) { return entry.first == owner; });
  hooks->emplace_back(owner, std::move(hook));
}

void RemoveInvalidateHook(GdkWindow* window, const void* owner) {
  auto* hooks = static_cast<Hooks*>(g_object_get_data(G_OBJECT(window), kHooksKey));
  if (!hooks) return;
  std::erase_if(*hooks, [owner](const auto& entry) { return entry.first == owner; });
  if (!hooks->empty()) return;
  gdk_window_set_invalidate_handler(window, nullptr);
  g_object_set_data(G_OBJECT(window), kHooksKey, nullptr);
}

void RedrawViewWhole(GtkWidget* view) {
  auto* whole = new WholeView{view};
  g_object_set_data_full(G_OBJECT(view), kWholeViewKey, whole, [](gpointer data) {
    auto* whole = static_cast<WholeView*>(data);
    whole->Detach();
    delete whole;
  });
  g_signal_connect(view, "realize",
                   G_CALLBACK(+[](GtkWidget*, WholeView* whole) { whole->Attach(); }), whole);
  g_signal_connect(view, "unrealize",
                   G_CALLBACK(+[](GtkWidget*, WholeView* whole) { whole->Detach(); }), whole);
  // A view already realized sends no realize signal until it is realized anew, so its hook is
  // added here.
  if (gtk_widget_get_realized(view)) whole->Attach();
}

}  // namespace vidrelle::browser
