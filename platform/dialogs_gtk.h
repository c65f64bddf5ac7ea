// Every modal dialog the program shows runs through one seam, which tests
// replace. A dialog is a task: it shows the dialog and ends with its answer,
// given by the dialog's response; the main loop runs on meanwhile. A task
// dropped while its dialog is open closes the dialog.
#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_close.h"
#include "platform/picture_names.h"
#include "platform/task.h"

namespace vidrelle {

// The caption of the program's windows and dialogs.
inline constexpr char kAppTitle[] = "Vidrelle";

// A window shown modally, closed by setting a result.
class ModalWindow : public Gtk::Window {
 public:
  static constexpr int kStillOpen = 0;
  static constexpr int kAccepted = 1;
  static constexpr int kCancelled = 2;

  ModalWindow();
  // Shows the window modally over its transient parent and ends with its
  // result; the close box gives kCancelled. Dropped meanwhile, it hides it.
  Task<int> ShowModal();
  // Hides the window and ends the showing with `result`.
  void SetModalResult(int result);

 protected:
  bool on_delete_event(GdkEventAny* event) override;
  // Called before each showing, to place the window.
  virtual void BeforeShow() {}

 private:
  sigc::signal<void(int)> result_given_;
};

// Everything the program asks through a modal dialog. Tests replace it.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Information icon, one OK, the application title as caption, modal over owner.
  virtual Task<void> ShowMessage(Gtk::Window* owner, std::string text) = 0;
  // Default exception report: error icon, one OK, modal with no parent; the
  // window active before it is active again afterwards.
  virtual Task<void> ShowErrorReport(std::string text) = 0;
  // A question with two answers, `yes` and `no` (the default), modal over owner;
  // true for `yes`. `close`, when given, closes it as `no` while it is open.
  virtual Task<bool> Ask(Gtk::Window* owner, std::string text, std::string yes, std::string no,
                         DialogClose* close) = 0;
  // Shows the window modally; ends with its result.
  virtual Task<int> ShowModal(ModalWindow& window) = 0;
  // Save dialog with one type entry per pattern, starting from `start` (its
  // entry counted from 1); the choice on OK, nothing on Cancel.
  virtual Task<std::optional<PictureName>> RunSaveDialog(Gtk::Window* owner,
                                                         std::vector<std::string> patterns,
                                                         PictureName start) = 0;
};

// The real dialogs unless a test has put others in.
Dialogs& AppDialogs();
// nullptr puts the real dialogs back.
void SetAppDialogs(Dialogs* dialogs);
// The real dialogs, whatever a test has put in.
Dialogs& ToolkitDialogs();

}  // namespace vidrelle
