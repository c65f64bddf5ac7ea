#include "platform/application_gtk.h"

#include <gtk/gtk.h>

#include <iostream>

#include "platform/errors.h"
#include "platform/settings_dir.h"

namespace vidrelle {

namespace {

std::string ModuleName() {
  const std::string full = ExecutablePath();
  if (full.empty()) return "vidrelle";
  return full.substr(full.rfind('/') + 1);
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

void Application::HandleException() {
  try {
    throw;
  } catch (const SilentAbort&) {
  } catch (const Glib::Error& e) {
    AppDialogs().ShowErrorReport(ExceptionReportText(e.what()));
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    AppDialogs().ShowErrorReport(ExceptionReportText("Unknown exception"));
  }
}

void Application::ShowException(const std::exception& e) {
  AppDialogs().ShowErrorReport(ExceptionReportText(e.what()));
}

void Application::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    HandleException();
  }
}

void Application::Run(Gtk::Window& main_window) {
  auto loop = Glib::MainLoop::create(false);
  auto hidden = main_window.signal_hide().connect([&] { loop->quit(); });
  main_window.show();
  loop->run();
  hidden.disconnect();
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
    Gtk::MessageDialog dialog(text, false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
    dialog.set_title("Application Error");
    dialog.run();
  }
  return 1;
}

}  // namespace vidrelle
