// The main window's commands apart from its layout: Go, Back, Forward, Refresh,
// Home, About, setting the start page, choosing a width, saving a picture and
// the question about a page that does not answer. They reach the window only
// through CommandWindow and CommandDialogs, and hold no GTK, so they run
// without a display.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "capture/picture.h"
#include "platform/dialog_close.h"
#include "platform/picture_names.h"
#include "platform/running_tasks.h"
#include "platform/task.h"

namespace vidrelle {

// The program's own product page, served by the browser layer.
inline constexpr char kProductPageAddress[] = "vidrelle://home/";

std::string WidthStatusText(const std::string& width);

// The picture type a save dialog entry (from 1) stands for: the entry alone
// decides, never the name's extension.
capture::PictureType PictureTypeOfFilter(int filter_index);

// The width the custom entry's text gives, or nothing when it is out of the
// accepted range. Raises EConvertError for text that is no number.
std::optional<int> CustomScreenWidth(const std::string& text);

// What a successful save tells: the file's name, the picture's size in pixels
// and the file's size, e.g. "已保存 a.png（1012 × 14 831 像素，3.2 MB）".
std::string SavedPictureText(const std::string& file_name, const capture::SavedPicture& picture);

// The Save dialog's state, kept for the whole run: the name and the type entry.
using SaveDialogState = PictureName;

// What a long save shows: started before the capture with the capture's
// stop request, which a cancel makes; told of each pass (false once the user
// has cancelled); finished when the capture has ended, before the request goes.
class SaveProgress {
 public:
  virtual ~SaveProgress() = default;
  virtual void Start(browser::StopRequest& stop) = 0;
  virtual bool Pass(int64_t done, int64_t most) = 0;
  virtual void Finish() = 0;
};

// The messages and questions the commands show, modal over the window; each
// task ends when the user has closed its dialog.
class CommandDialogs {
 public:
  virtual ~CommandDialogs() = default;
  virtual Task<void> ShowMessage(std::string text) = 0;
  // A question with two answers, `yes` and `no` (the default); true for `yes`.
  // `close` closes it as `no` while it is open.
  virtual Task<bool> Ask(std::string text, std::string yes, std::string no, DialogClose& close) = 0;
  // The save dialog with one type entry per pattern, starting from `start`
  // (its entry counted from 1); the choice on OK, nothing on Cancel.
  virtual Task<std::optional<SaveDialogState>> RunSaveDialog(std::vector<std::string> patterns,
                                                             SaveDialogState start) = 0;
  // The default exception report for `error`. Raises nothing.
  virtual Task<void> ReportException(std::exception_ptr error) = 0;
};

// What the commands need of the window.
class CommandWindow {
 public:
  virtual ~CommandWindow() = default;
  // The address box.
  virtual std::string AddressText() = 0;
  virtual void SetAddressText(const std::string& text) = 0;
  virtual void FocusAddress() = 0;
  virtual void SetAddressEntries(const std::vector<std::string>& texts) = 0;
  virtual void AddAddressEntry(const std::string& text) = 0;
  virtual void ShowHistoryState(browser::HistoryState state) = 0;
  // The load under way, and the way to stop it.
  virtual void ShowLoading(browser::LoadState state) = 0;
  // The simulated screen at `width`, and `width_text` in the status bar.
  virtual void ShowScreenWidth(int width, const std::string& width_text) = 0;
  // The custom width dialog: the typed text on OK, nothing on Cancel.
  virtual Task<std::optional<std::string>> AskCustomWidth() = 0;
  // The controls while a save runs (Back and Forward too) and afterwards (Back
  // and Forward then come through ShowHistoryState).
  virtual void ShowSaving(bool saving) = 0;
  virtual void ShowBusy(bool busy) = 0;
  virtual SaveProgress& Progress() = 0;
  // Closes the window as its close box does when no save runs.
  virtual void CloseAfterSave() = 0;
  // A save has written `path`: told by `text` without a question; gone at the
  // next command.
  virtual void ShowSaved(const std::string& path, const std::string& text) = 0;
  virtual void HideSaved() = 0;
};

class WindowCommands {
 public:
  // `browser`, `window` and `dialogs` outlive the commands.
  WindowCommands(browser::Browser& browser, CommandWindow& window, CommandDialogs& dialogs);

  // Start-up in two steps: the settings give the start page and the width
  // list's entry (-1 when none is to be restored); then the start page opens
  // and the address list is read. Returns a note for the user when the list's
  // file cannot be read, else "".
  int ReadSettings();
  std::string OpenStartPage();
  // Saves the address list and `width_entry`; throws when saving fails.
  void SaveSettings(int width_entry);

  // Every command refuses to start while a save runs, also when called directly.
  // Those that show a dialog or save start a task and return; its end does
  // the rest, and what it raises goes to the default exception report.
  void Go();
  void Back();
  void Forward();
  void Refresh();
  // Stops the load under way; false when there is none to stop.
  bool Stop();
  void Home();
  void About();
  void SetStartPage();
  void ChooseWidth(const std::string& entry);
  // One save at a time, from the question about a page still loading to the
  // saved notice: the dialog, the capture and the message of a failure. A page
  // still loading is saved as shown only when the user says so, or once it has
  // loaded while asked.
  void SavePicture();
  // The window is closed during a save: it closes once the capture has stopped.
  void CloseAfterSave() { close_requested_ = true; }
  // Drops the commands still running (a save, a question), while the window
  // they act on is still whole: what they put right on the way out reaches it.
  void DropRunning() { tasks_.Clear(); }

  // What the browser reports.
  void HistoryStateChanged(browser::HistoryState state);
  void PageAnswering(bool answering);
  void LoadingChanged(browser::LoadState state);

  bool saving() const { return saving_; }
  const std::string& start_page() const { return start_page_; }
  // The entries as read and written, and as shown (always UTF-8).
  const std::vector<std::string>& address_list() const { return address_list_; }
  const std::vector<std::string>& address_texts() const { return address_texts_; }
  SaveDialogState& save_dialog() { return save_dialog_; }

 private:
  void SetAddressList(const std::vector<std::string>& list);
  // False while a save runs; otherwise the command starts, and the last
  // save's notice goes.
  bool Starts();
  void SetSaving(bool saving);
  Task<void> AskForAddress();
  Task<void> TellStartPage(std::string address);
  Task<void> ChooseCustomWidth();
  Task<void> Save();
  Task<std::optional<capture::SavedPicture>> RunSave();
  Task<bool> SaveWhileLoading();
  void AskToEndPage();
  Task<void> AskToEndPageNow();

  browser::Browser& browser_;
  CommandWindow& window_;
  CommandDialogs& dialogs_;
  std::string product_page_ = kProductPageAddress;
  std::string start_page_;
  std::vector<std::string> address_list_;
  std::vector<std::string> address_texts_;
  SaveDialogState save_dialog_;
  bool page_not_answering_ = false;
  bool asking_to_end_page_ = false;
  // A save runs: nothing else starts, and the question waits until it has ended.
  bool saving_ = false;
  bool controls_held_ = false;  // the window shows the save (ShowSaving)
  bool close_requested_ = false;
  DialogClose end_page_question_;
  DialogClose loading_question_;
  // Last: its tasks go before what they use.
  RunningTasks tasks_;
};

}  // namespace vidrelle
