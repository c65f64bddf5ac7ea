// The commands' messages and questions, over a window, through the program's
// dialog seam (AppDialogs), which tests replace.
#pragma once

#include <gtkmm.h>

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/application_gtk.h"
#include "platform/dialogs_gtk.h"
#include "ui/window_commands.h"

namespace vidrelle {

class WindowDialogs : public CommandDialogs {
 public:
  // `owner` outlives the dialogs.
  explicit WindowDialogs(Gtk::Window& owner) : owner_(owner) {}

  Task<void> ShowMessage(std::string text) override {
    return AppDialogs().ShowMessage(&owner_, std::move(text));
  }
  Task<bool> Ask(std::string text, std::string yes, std::string no, DialogClose& close) override {
    return AppDialogs().Ask(&owner_, std::move(text), std::move(yes), std::move(no), &close);
  }
  Task<std::optional<SaveDialogState>> RunSaveDialog(std::vector<std::string> patterns,
                                                     SaveDialogState start) override {
    return AppDialogs().RunSaveDialog(&owner_, std::move(patterns), std::move(start));
  }
  Task<void> ReportException(std::exception_ptr error) override {
    return Application::ReportException(error);
  }

 private:
  Gtk::Window& owner_;
};

}  // namespace vidrelle
