#include "browser/engine_wait_gtk.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace vidrelle::browser {
namespace {

int g_wait_depth = 0;
std::vector<std::function<void()>> g_after_waits;

// The one window whose input passes while a wait runs, or null.
GtkWidget* g_input_window = nullptr;
// The one window whose close requests pass while a wait runs, or null.
GtkWidget* g_close_window = nullptr;

bool ForWindow(GdkEvent* event, GtkWidget* window) {
  GtkWidget* widget = window ? gtk_get_event_widget(event) : nullptr;
  return widget && gtk_widget_get_toplevel(widget) == window;
}

// Handles GDK events while a wait runs: user input and window closing are dropped,
// so nothing of the program runs on the user's behalf in the middle of a call.
void FilterEventDuringWait(GdkEvent* event, gpointer) {
  if (ForWindow(event, g_input_window)) {
    gtk_main_do_event(event);
    return;
  }
  // Straight to the window: GTK would drop it while a modal window of the
  // running work (a capture's progress window) holds the grab.
  if (event->type == GDK_DELETE && ForWindow(event, g_close_window)) {
    if (!gtk_widget_event(g_close_window, event)) gtk_widget_destroy(g_close_window);
    return;
  }
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH:
    case GDK_DELETE:
      return;
    default:
      gtk_main_do_event(event);
  }
}

// GTK's own event handling, which a wait puts back when it ends.
void HandleEventNormally(GdkEvent* event, gpointer) { gtk_main_do_event(event); }

class WaitScope {
 public:
  WaitScope() {
    if (g_wait_depth++ == 0) gdk_event_handler_set(FilterEventDuringWait, nullptr, nullptr);
  }
  ~WaitScope() {
    if (--g_wait_depth > 0) return;
    gdk_event_handler_set(HandleEventNormally, nullptr, nullptr);
    std::vector<std::function<void()>> after = std::move(g_after_waits);
    g_after_waits.clear();
    for (const auto& run : after) run();
  }
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;
};

// Filled by the engine's callback; shared so a late callback after a time-out is harmless.
struct Reply {
  GObjectPtr<GAsyncResult> result;
};

void StoreReply(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Reply>> reply(static_cast<std::shared_ptr<Reply>*>(data));
  (*reply)->result = RefObject(result);
}

gboolean SetFlag(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

bool IsInsideWait() { return g_wait_depth > 0; }

void LetInputThrough(GtkWidget* window) { g_input_window = window; }

void LetCloseThrough(GtkWidget* window) { g_close_window = window; }

namespace {
bool g_stop_requested = false;
}  // namespace

void SetStopRequested(bool requested) { g_stop_requested = requested; }

bool StopRequested() { return g_stop_requested; }

void RunAfterWaits(std::function<void()> task) { g_after_waits.push_back(std::move(task)); }

bool RunLoopUntil(const std::function<bool()>& done, int time_limit_ms) {
  bool timed_out = false;
  const guint timer = g_timeout_add(guint(time_limit_ms), SetFlag, &timed_out);
  while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  return done();
}

std::vector<GObjectPtr<GAsyncResult>> WaitForReplies(const std::vector<StartRequest>& starts,
                                                     const std::function<bool()>& stop,
                                                     int time_limit_ms, bool& timed_out) {
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  std::vector<std::shared_ptr<Reply>> replies;
  timed_out = false;
  WaitScope scope;
  for (const StartRequest& start : starts) {
    replies.push_back(std::make_shared<Reply>());
    start(cancellable.get(), StoreReply, new std::shared_ptr<Reply>(replies.back()));
  }
  const auto answered = [&] {
    return std::all_of(replies.begin(), replies.end(),
                       [](const auto& reply) { return reply->result != nullptr; });
  };
  timed_out = !RunLoopUntil([&] { return answered() || stop(); }, time_limit_ms);
  if (!answered()) {
    g_cancellable_cancel(cancellable.get());
    return {};
  }
  std::vector<GObjectPtr<GAsyncResult>> results;
  for (const auto& reply : replies) results.push_back(std::move(reply->result));
  return results;
}

}  // namespace vidrelle::browser
