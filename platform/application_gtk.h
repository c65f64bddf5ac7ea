// The application object: title, message loop, the default exception report
// and the last-resort report, and the seam through which every modal dialog runs.
#pragma once

#include <gtkmm.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace vidrelle {

inline constexpr char kAppTitle[] = "Vidrelle";

// The platform's silent abort: ends a handler without any report.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// A window shown modally with its own loop, closed by setting a result.
class ModalWindow : public Gtk::Window {
 public:
  static constexpr int kNone = 0;
  static constexpr int kOk = 1;
  static constexpr int kCancel = 2;

  ModalWindow();
  // Shows the window modally over its transient parent and returns the result;
  // the close box gives kCancel.
  int ShowModalLoop();
  void SetModalResult(int result);
  int modal_result() const { return modal_result_; }

 protected:
  bool on_delete_event(GdkEventAny* event) override;
  // Called before each showing, to place the window.
  virtual void BeforeShow() {}

 private:
  int modal_result_ = kNone;
  Glib::RefPtr<Glib::MainLoop> loop_;
};

// Everything the program asks through a modal dialog. Tests replace it.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Information icon, one OK, the application title as caption, modal over owner.
  virtual void ShowMessage(Gtk::Window* owner, const std::string& text) = 0;
  // Default exception report: error icon, one OK, modal with no parent.
  virtual void ShowErrorReport(const std::string& text) = 0;
  // Runs the window modally; returns its result.
  virtual int ShowModal(ModalWindow& window) = 0;
  // Save dialog with one type entry per pattern. file_name and filter_index
  // (from 1) go in as the starting state and come back changed only on OK.
  virtual bool RunSaveDialog(Gtk::Window* owner, const std::vector<std::string>& patterns,
                             std::string& file_name, int& filter_index) = 0;
};

// The real dialogs unless a test has put others in.
Dialogs& AppDialogs();
// nullptr puts the real dialogs back.
void SetAppDialogs(Dialogs* dialogs);

// False on a bare X server, where no window manager maximises windows.
bool WindowManagerMaximises(Gtk::Window& window);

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
