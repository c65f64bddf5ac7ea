// The blocking wait over the main loop: a browser call starts an engine request
// and runs the loop until the answer comes, while user input is held off.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "browser/browser.h"
#include "browser/glib_owners.h"

namespace vidrelle::browser {

// User input held off from the program's windows, from where a save or a wait
// starts until it ends: GDK's event handler is ours for the hold's life. It
// registers in a slot where the calls of its browser find it, so that their
// waits join it; one made while another is in the slot joins that one.
class HeldInput final : public WaitState {
 public:
  // `slot`: where the browser's calls look for the running hold; null: a slot
  // of the hold's own.
  explicit HeldInput(HeldInput** slot = nullptr);
  ~HeldInput() override;
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;

  void LetInputThrough(Gtk::Window* window) override;
  void LetCloseThrough(Gtk::Window* window) override;
  void RequestStop() override { stop_requested_ = true; }
  bool stop_requested() const override;

  // Runs `task` once the outermost hold has ended.
  void RunAfter(std::function<void()> task);

 private:
  static void FilterEvent(GdkEvent* event, gpointer slot);

  HeldInput* own_slot_ = nullptr;
  HeldInput** slot_;
  HeldInput* outer_;  // the hold this one joined, or null
  // The windows whose input, and whose close requests, pass; or null.
  GtkWidget* input_window_ = nullptr;
  GtkWidget* close_window_ = nullptr;
  bool stop_requested_ = false;
  std::vector<std::function<void()>> after_;
};

// Runs the main loop until `done` holds or `time_limit_ms` passes; returns
// whether `done` holds.
bool RunLoopUntil(const std::function<bool()>& done, int time_limit_ms);

// Starts an engine request with a cancellable, a callback and its data.
using StartRequest = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

// Starts the requests through `starts`, one after the other, and runs the main
// loop until all have answered, `stop` holds or `time_limit_ms` passes, input
// held off by the hold in `held` or, when it is empty, by one of the wait's own
// put there meanwhile. Returns the answers in the order of `starts` for the
// matching finish functions, or none (the requests then are cancelled); sets
// `timed_out` when the time ran out. An answer that comes later is dropped.
std::vector<GObjectPtr<GAsyncResult>> WaitForReplies(const std::vector<StartRequest>& starts,
                                                     const std::function<bool()>& stop,
                                                     int time_limit_ms, bool& timed_out,
                                                     HeldInput*& held);
// The same with no hold around.
std::vector<GObjectPtr<GAsyncResult>> WaitForReplies(const std::vector<StartRequest>& starts,
                                                     const std::function<bool()>& stop,
                                                     int time_limit_ms, bool& timed_out);

}  // namespace vidrelle::browser
