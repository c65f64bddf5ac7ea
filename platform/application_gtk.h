// The application object: message loop, the default exception report and the
// last-resort report.
#pragma once

#include <gtkmm.h>

#include <exception>
#include <functional>
#include <string>

#include "platform/dialogs_gtk.h"

namespace vidrelle {

// The platform's silent abort: ends a handler without any report.
class SilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

class Application {
 public:
  // Initialises the toolkit and hooks the default exception report into every
  // signal handler. Raises std::runtime_error when there is no display.
  static void Initialize();
  // Shows the default exception report for the exception being handled; the
  // silent abort is not reported. Call only inside a catch block.
  static void HandleException();
  static void ShowException(const std::exception& e);
  // Runs `handler`, sending whatever it raises to the default exception report.
  static void Guard(const std::function<void()>& handler);
  // The message loop: shows the main window and runs until it is hidden.
  static void Run(Gtk::Window& main_window);
  // Last-resort report for an exception that escaped main: dialog when a
  // display exists, the text on stderr always. Returns the exit code 1.
  static int LastResort(std::exception_ptr error);
};

}  // namespace vidrelle
