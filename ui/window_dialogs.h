// The commands' messages and questions, over a window, through the program's
// dialog seam (AppDialogs), which tests replace.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/application_gtk.h"
#include "platform/dialogs_gtk.h"
#include "ui/window_commands.h"

namespace vidrelle {

class WindowDialogs : public CommandDialogs {
 public:
  // `owner` outlives the dialogs.
  explicit WindowDialogs(Gtk::Window& owner) : owner_(owner) {}

  void ShowMessage(const std::string& text) override { AppDialogs().ShowMessage(&owner_, text); }
  bool Ask(const std::string& text, const std::string& yes, const std::string& no,
           const std::function<bool()>& still_open) override {
    return AppDialogs().Ask(&owner_, text, yes, no, still_open);
  }
  bool RunSaveDialog(const std::vector<std::string>& patterns, std::string& file_name,
                     int& filter_index) override {
    return AppDialogs().RunSaveDialog(&owner_, patterns, file_name, filter_index);
  }
  void ReportException() override { Application::HandleException(); }

 private:
  Gtk::Window& owner_;
};

}  // namespace vidrelle
