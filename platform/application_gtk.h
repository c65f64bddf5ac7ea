// The application object: message loop, the default exception report and the
// last-resort report.
#pragma once

#include <gtkmm.h>

#include <exception>
#include <functional>
#include <string>

#include "platform/dialogs_gtk.h"
#include "platform/task.h"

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
  // Shows the default exception report for the exception being handled and
  // returns; the silent abort is not reported. Call only inside a catch block.
  static void HandleException();
  static void ShowException(const std::exception& e);
  // The default exception report for `error`, ended once the user has closed
  // it; nothing for the silent abort. Raises nothing.
  static Task<void> ReportException(std::exception_ptr error);
  // Runs `handler`, sending whatever it raises to the default exception report.
  static void Guard(const std::function<void()>& handler);
  // Runs `task` from plain code, kept until it ends; what it raises goes to
  // the default exception report.
  static void Start(Task<void> task);
  // The message loop: shows the main window and runs until it is hidden;
  // tasks still waiting then are dropped.
  static void Run(Gtk::Window& main_window);
  // Last-resort report for an exception that escaped main: dialog when a
  // display exists, the text on stderr always. Returns the exit code 1.
  static int LastResort(std::exception_ptr error);
};

}  // namespace vidrelle
