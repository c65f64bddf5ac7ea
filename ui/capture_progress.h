// The small window a long capture shows: how many renderings are done, and Cancel.
#pragma once

#include <gtkmm.h>

#include <chrono>
#include <cstdint>

#include "ui/window_commands.h"

namespace vidrelle {

class CaptureProgress : public Gtk::Window, public SaveProgress {
 public:
  explicit CaptureProgress(Gtk::Window& owner);

  // A capture begins now, waiting through `waits`. The window comes once it has
  // lasted longer than `delay`, also while the capture waits for the page.
  void Start(browser::WaitState& waits) override;
  // The capture's per-pass callback: counts the pass; false once the user has cancelled.
  bool Pass(int64_t done, int64_t most) override;
  // The capture has ended: the window goes.
  void Finish() override;
  // The user stops the capture (Cancel, Escape, or closing either window).
  // Only sets flags, so it may run inside the browser's waits.
  void Cancel();

  // Quick captures show nothing.
  std::chrono::milliseconds delay{500};

  Gtk::Button& cancel_button() { return cancel_button_; }

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_delete_event(GdkEventAny* event) override;

 private:
  void ShowNow();

  browser::WaitState* waits_ = nullptr;  // the running capture's, until Finish
  std::chrono::steady_clock::time_point started_;
  sigc::connection show_timer_;
  bool cancelled_ = false;
  Gtk::Label message_;
  Gtk::ProgressBar bar_;
  Gtk::Button cancel_button_;
  Gtk::Box box_{Gtk::ORIENTATION_VERTICAL};
  Gtk::ButtonBox buttons_;
};

}  // namespace vidrelle
