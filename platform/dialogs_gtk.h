// Every modal dialog the program shows runs through one seam, which tests replace.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

namespace vidrelle {

// The caption of the program's windows and dialogs.
inline constexpr char kAppTitle[] = "Vidrelle";

// A window shown modally with its own loop, closed by setting a result.
class ModalWindow : public Gtk::Window {
 public:
  static constexpr int kStillOpen = 0;
  static constexpr int kAccepted = 1;
  static constexpr int kCancelled = 2;

  ModalWindow();
  // Shows the window modally over its transient parent and returns the result;
  // the close box gives kCancelled.
  int ShowModalLoop();
  void SetModalResult(int result);

 protected:
  bool on_delete_event(GdkEventAny* event) override;
  // Called before each showing, to place the window.
  virtual void BeforeShow() {}

 private:
  int modal_result_ = kStillOpen;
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
  // A question with two answers, `yes` and `no` (the default), modal over owner;
  // true for `yes`. Closes as `no` by itself once `still_open` turns false.
  virtual bool Ask(Gtk::Window* owner, const std::string& text, const std::string& yes,
                   const std::string& no, const std::function<bool()>& still_open) = 0;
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

}  // namespace vidrelle
