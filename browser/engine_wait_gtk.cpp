/*
 * Waits for engine requests by running the main loop in place, so the caller's stack stays put
 * until the answers, a stop or the limit. Meanwhile a HeldInput replaces GTK's global event
 * handler and drops what the user does. Holds sharing a slot form a list from the innermost, which
 * the slot points to, out to the first, which installs the filter and restores normal handling.
 * They must therefore end in the reverse order of their creation.
 */
#include "browser/engine_wait_gtk.h"

#include <gtkmm/window.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vidrelle::browser {
namespace {

// A null window matches nothing, so a hold that names no window lets nothing through. Events of
// child widgets count for their toplevel.
bool ForWindow(GdkEvent* event, GtkWidget* window) {
  GtkWidget* widget = window ? gtk_get_event_widget(event) : nullptr;
  return widget && gtk_widget_get_toplevel(widget) == window;
}

bool IsUserInput(GdkEventType type) {
  switch (type) {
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
    // Closing a window counts as input. Types not listed, such as exposes, still reach GTK, so
    // windows go on drawing during a wait.
    case GDK_DELETE:
      return true;
    default:
      return false;
  }
}

// GTK's own event handling, which a hold puts back when it ends.
void HandleEventNormally(GdkEvent* event, gpointer) { gtk_main_do_event(event); }

GtkWidget* WidgetOf(Gtk::Window* window) { return window ? GTK_WIDGET(window->gobj()) : nullptr; }

// Filled by the engine's callback; shared so a late callback after a time-out is harmless.
struct Reply {
  GObjectPtr<GAsyncResult> result;
};

void StoreReply(GObject*, GAsyncResult* result, gpointer data) {
  // Takes over the reference allocated for this request and frees it on return.
  std::unique_ptr<std::shared_ptr<Reply>> reply(static_cast<std::shared_ptr<Reply>*>(data));
  (*reply)->result = RefObject(result);
}

gboolean SetFlag(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  // The source is gone once the flag is set, so RunLoopUntil removes it only while the flag is
  // unset.
  return G_SOURCE_REMOVE;
}

}  // namespace

HeldInput::HeldInput(HeldInput** slot) : slot_(slot ? slot : &own_slot_), outer_(*slot_) {
  *slot_ = this;
  // The filter gets the slot's address rather than this hold, so it finds whichever hold is
  // innermost when an event comes. The slot must outlive the holds in it.
  if (!outer_) gdk_event_handler_set(FilterEvent, slot_, nullptr);
}

HeldInput::~HeldInput() {
  *slot_ = outer_;
  if (outer_) {
    // Tasks of an inner hold move outwards and wait for the outermost to end: with B inside A,
    // they run after those A already had.
    for (auto& task : after_) outer_->RunAfter(std::move(task));
    return;
  }
  // Put back before the tasks run, so that they find input working and may start a hold of their
  // own.
  gdk_event_handler_set(HandleEventNormally, nullptr, nullptr);
  for (const auto& run : after_) run();
}

void HeldInput::LetInputThrough(Gtk::Window* window) { input_window_ = WidgetOf(window); }

void HeldInput::LetCloseThrough(Gtk::Window* window) { close_window_ = WidgetOf(window); }

bool HeldInput::stop_requested() const {
  // A stop asked of an outer hold also reaches the work nested inside it.
  return stop_requested_ || (outer_ && outer_->stop_requested());
}

void HeldInput::RunAfter(std::function<void()> task) { after_.push_back(std::move(task)); }

// User input and window closing are dropped, so nothing of the program runs on
// the user's behalf in the middle of a call; the windows let through by the
// holds in the slot are the exception.
void HeldInput::FilterEvent(GdkEvent* event, gpointer slot) {
  for (HeldInput* hold = *static_cast<HeldInput**>(slot); hold; hold = hold->outer_) {
    if (ForWindow(event, hold->input_window_)) {
      gtk_main_do_event(event);
      return;
    }
    // Straight to the window: GTK would drop it while a modal window of the
    // running work (a capture's progress window) holds the grab.
    if (event->type == GDK_DELETE && ForWindow(event, hold->close_window_)) {
      // An unhandled delete event destroys the window, as GTK's own handling would.
      if (!gtk_widget_event(hold->close_window_, event)) gtk_widget_destroy(hold->close_window_);
      return;
    }
  }
  if (!IsUserInput(event->type)) gtk_main_do_event(event);
}

bool RunLoopUntil(const std::function<bool()>& done, int time_limit_ms) {
  bool timed_out = false;
  // Also wakes the loop: each iteration blocks until a source is ready, so without the timer a
  // quiet loop would never notice the limit.
  const guint timer = g_timeout_add(guint(time_limit_ms), SetFlag, &timed_out);
  while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  // Tested once more, so a condition met in the same iteration as the time-out still counts as
  // met.
  return done();
}

std::vector<GObjectPtr<GAsyncResult>> WaitForReplies(const std::vector<StartRequest>& starts,
                                                     const std::function<bool()>& stop,
                                                     int time_limit_ms, bool& timed_out,
                                                     HeldInput*& held) {
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  std::vector<std::shared_ptr<Reply>> replies;
  timed_out = false;
  std::optional<HeldInput> own_hold;
  // The caller's hold is used if there is one. Otherwise `held` itself becomes the slot: it points
  // to this hold during the wait, so a nested call given the same variable adds none, and is null
  // again afterwards.
  if (!held) own_hold.emplace(&held);
  for (const StartRequest& start : starts) {
    replies.push_back(std::make_shared<Reply>());
    start(cancellable.get(), StoreReply, new std::shared_ptr<Reply>(replies.back()));
  }
  const auto answered = [&] {
    return std::all_of(replies.begin(), replies.end(),
                       [](const auto& reply) { return reply->result != nullptr; });
  };
  // Tells two empty results apart: a stop leaves timed_out false, the limit makes it true.
  timed_out = !RunLoopUntil([&] { return answered() || stop(); }, time_limit_ms);
  // Answers win over a stop that came with them. A partial set is dropped: two answers out of
  // three return nothing.
  if (!answered()) {
    g_cancellable_cancel(cancellable.get());
    return {};
  }
  std::vector<GObjectPtr<GAsyncResult>> results;
  for (const auto& reply : replies) results.push_back(std::move(reply->result));
  return results;
}

std::vector<GObjectPtr<GAsyncResult>> WaitForReplies(const std::vector<StartRequest>& starts,
                                                     const std::function<bool()>& stop,
                                                     int time_limit_ms, bool& timed_out) {
  HeldInput* none = nullptr;
  return WaitForReplies(starts, stop, time_limit_ms, timed_out, none);
}

}  // namespace vidrelle::browser
