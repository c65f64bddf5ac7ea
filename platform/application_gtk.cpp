#include "platform/application_gtk.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <iostream>

#include "platform/errors.h"
#include "platform/settings_dir.h"

namespace vidrelle {

namespace {

void RunMessageDialog(Gtk::Window* owner, const std::string& text, Gtk::MessageType type) {
  Gtk::MessageDialog dialog(text, false, type, Gtk::BUTTONS_NONE, true);
  dialog.add_button("确定", Gtk::RESPONSE_OK);
  dialog.set_default_response(Gtk::RESPONSE_OK);
  if (owner != nullptr) dialog.set_transient_for(*owner);
  dialog.set_title(kAppTitle);
  dialog.set_position(owner ? Gtk::WIN_POS_CENTER_ON_PARENT : Gtk::WIN_POS_CENTER);
  dialog.run();
}

// Centred horizontally on the monitor of `owner`, a third of the free height above.
void PlaceOnMonitor(Gtk::Window& dialog, Gtk::Window* owner) {
  auto display = Gdk::Display::get_default();
  Glib::RefPtr<Gdk::Monitor> monitor;
  if (owner != nullptr && owner->get_window()) {
    monitor = display->get_monitor_at_window(owner->get_window());
  }
  if (!monitor) monitor = display->get_primary_monitor();
  if (!monitor && display->get_n_monitors() > 0) monitor = display->get_monitor(0);
  if (!monitor) return;
  Gdk::Rectangle area;
  monitor->get_geometry(area);
  int width = 0, height = 0;
  dialog.get_size(width, height);
  dialog.move(area.get_x() + (area.get_width() - width) / 2,
              area.get_y() + (area.get_height() - height) / 3);
}

class GtkDialogs : public Dialogs {
 public:
  void ShowMessage(Gtk::Window* owner, const std::string& text) override {
    RunMessageDialog(owner, text, Gtk::MESSAGE_INFO);
  }

  void ShowErrorReport(const std::string& text) override {
    // Owned by no window, but modal: the other windows take no input meanwhile
    // and get their focus back when it closes.
    RunMessageDialog(nullptr, text, Gtk::MESSAGE_ERROR);
  }

  int ShowModal(ModalWindow& window) override { return window.ShowModalLoop(); }

  bool RunSaveDialog(Gtk::Window* owner, const std::vector<std::string>& patterns,
                     std::string& file_name, int& filter_index) override {
    Gtk::FileChooserDialog dialog("", Gtk::FILE_CHOOSER_ACTION_SAVE);
    if (owner != nullptr) dialog.set_transient_for(*owner);
    dialog.set_modal(true);
    dialog.set_do_overwrite_confirmation(false);
    dialog.add_button("取消", Gtk::RESPONSE_CANCEL);
    dialog.add_button("保存", Gtk::RESPONSE_OK);
    dialog.set_default_response(Gtk::RESPONSE_OK);
    std::vector<Glib::RefPtr<Gtk::FileFilter>> filters;
    for (const auto& pattern : patterns) {
      auto filter = Gtk::FileFilter::create();
      filter->set_name(pattern);
      filter->add_pattern(pattern);
      dialog.add_filter(filter);
      filters.push_back(filter);
    }
    if (filter_index >= 1 && filter_index <= int(filters.size())) {
      dialog.set_filter(filters[filter_index - 1]);
    }
    if (!file_name.empty()) {
      if (Glib::path_is_absolute(file_name)) {
        dialog.set_current_folder(Glib::path_get_dirname(file_name));
        dialog.set_current_name(Glib::path_get_basename(file_name));
      } else {
        dialog.set_current_name(file_name);
      }
    }
    dialog.signal_realize().connect([&] { PlaceOnMonitor(dialog, owner); });
    dialog.signal_map().connect([&] { PlaceOnMonitor(dialog, owner); });
    if (dialog.run() != Gtk::RESPONSE_OK) return false;
    std::string chosen = dialog.get_filename();
    if (chosen.empty()) return false;
    int index = 1;
    auto selected = dialog.get_filter();
    for (size_t i = 0; i < filters.size(); ++i) {
      if (filters[i] == selected) index = int(i) + 1;
    }
    file_name = chosen;
    filter_index = index;
    return true;
  }
};

GtkDialogs& RealDialogs() {
  static GtkDialogs dialogs;
  return dialogs;
}

Dialogs* g_dialogs = nullptr;

std::string ModuleName() {
  const std::string full = ExecutablePath();
  if (full.empty()) return "vidrelle";
  return full.substr(full.rfind('/') + 1);
}

}  // namespace

Dialogs& AppDialogs() { return g_dialogs ? *g_dialogs : RealDialogs(); }

void SetAppDialogs(Dialogs* dialogs) { g_dialogs = dialogs; }

ModalWindow::ModalWindow() { set_modal(true); }

int ModalWindow::ShowModalLoop() {
  modal_result_ = kNone;
  BeforeShow();
  loop_ = Glib::MainLoop::create(false);
  show();
  present();
  if (modal_result_ == kNone) loop_->run();
  loop_.reset();
  hide();
  return modal_result_;
}

void ModalWindow::SetModalResult(int result) {
  modal_result_ = result;
  if (loop_ && loop_->is_running()) loop_->quit();
}

bool ModalWindow::on_delete_event(GdkEventAny*) {
  SetModalResult(kCancel);
  return true;  // hidden by ShowModalLoop, never destroyed
}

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
  } catch (const EAbort&) {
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
