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

  // A capture begins now, stopped through `stop`. The window comes once it has
  // lasted longer than `delay`, also while the capture waits for the page.
  void Start(browser::StopRequest& stop) override;
  // The capture's per-pass callback: counts the pass; false once the user has cancelled.
  bool Pass(int64_t done, int64_t most) override;
  // The capture has ended: the window goes.
  void Finish() override;
  // The user stops the capture (Cancel, Escape, or closing either window).
  // Only sets flags: the capture reads them as it goes on.
  void Cancel();

  // Quick captures show nothing.
  std::chrono::milliseconds delay{500};

  Gtk::Button& cancel_button() { return cancel_button_; }

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_delete_event(GdkEventAny* event) override;

 private:
  void ShowNow();

  browser::StopRequest* stop_ = nullptr;  // the running capture's, until Finish
  // Its own, so that its grab leaves the main window's close box working; the
  // main window's controls and view are insensitive meanwhile.
  Glib::RefPtr<Gtk::WindowGroup> group_ = Gtk::WindowGroup::create();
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
