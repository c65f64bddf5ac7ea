/*
 * Runs the GTK main loop and brings exceptions from signal handlers, guarded calls and started
 * tasks to one error report. The report is itself a task kept in StartedTasks, so showing it does
 * not block the handler that failed. Initialize comes before Run, and Run drops the tasks still
 * waiting once its window hides. LastResort stands apart from this and calls Run again for its own
 * dialog.
 */
#include "platform/application_gtk.h"

#include <gtk/gtk.h>

#include <iostream>

#include "platform/errors.h"
#include "platform/running_tasks.h"
#include "platform/settings_dir.h"

namespace vidrelle {

namespace {

std::string ModuleName() {
  const std::string full = ExecutablePath();
  if (full.empty()) return "vidrelle";
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  return full.substr(full.rfind('/') + 1);
}

// The text of the report for `error`; "" for the silent abort.
std::string ReportText(std::exception_ptr error) {
  // SilentAbort is itself a std::exception, so its handler must come first or it would be
  // reported.
  try {
    std::rethrow_exception(error);
  } catch (const SilentAbort&) {
    return "";
  } catch (const Glib::Error& e) {
    return ExceptionReportText(e.what());
  } catch (const std::exception& e) {
    return ExceptionReportText(e.what());
  } catch (...) {
    return ExceptionReportText("Unknown exception");
  }
}

RunningTasks& StartedTasks() {
  // ReportException catches the dialog's own failure, so a failed report does not start another.
  static RunningTasks tasks(
      [](std::exception_ptr error) { StartedTasks().Start(Application::ReportException(error)); });
  return tasks;
}

}  // namespace

void Application::Initialize() {
  if (!gtk_init_check(nullptr, nullptr)) {
    throw std::runtime_error("Cannot open display");
  }
  Gtk::Main::init_gtkmm_internals();
  static bool hooked = false;
  if (!hooked) {
    Glib::add_exception_handler([] { HandleException(); });
    Glib::set_application_name(kAppTitle);
    hooked = true;
  }
}

// The exception pointer is taken here because the report can outlast the catch block.
void Application::HandleException() { Start(ReportException(std::current_exception())); }

void Application::ShowException(const std::exception& e) {
  Start(AppDialogs().ShowErrorReport(ExceptionReportText(e.what())));
}

Task<void> Application::ReportException(std::exception_ptr error) {
  const std::string text = ReportText(error);
  if (text.empty()) co_return;
  try {
    co_await AppDialogs().ShowErrorReport(text);
  } catch (...) {
    std::cerr << text << "\n";  // told somewhere, whatever the dialog's trouble
  }
}

void Application::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    HandleException();
  }
}

void Application::Start(Task<void> task) { StartedTasks().Start(std::move(task)); }

void Application::Run(Gtk::Window& main_window) {
  auto loop = Glib::MainLoop::create(false);
  auto hidden = main_window.signal_hide().connect([&] { loop->quit(); });
  main_window.show();
  loop->run();
  // The slot refers to the local loop, so it must not outlive this call.
  hidden.disconnect();
  StartedTasks().Clear();  // their dialogs go while the toolkit is still there
}

int Application::LastResort(std::exception_ptr error) {
  std::string class_name = "Exception";
  std::string message;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    class_name = ExceptionClassName(e);
    message = e.what();
  } catch (const Glib::Error& e) {
    class_name = "Error";
    message = e.what();
  } catch (...) {
  }
  std::string text = LastResortText(class_name, ModuleName(), error ? &error : nullptr, message);
  std::cerr << text;
  if (gdk_display_get_default() != nullptr || gtk_init_check(nullptr, nullptr)) {
    // The program's loop has ended: it runs again for this window alone.
    Gtk::MessageDialog dialog(text, false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
    dialog.set_title("Application Error");
    // Run returns only once the window hides, so any response has to hide it.
    dialog.signal_response().connect([&dialog](int) { dialog.hide(); });
    Run(dialog);
  }
  return 1;
}

}  // namespace vidrelle
