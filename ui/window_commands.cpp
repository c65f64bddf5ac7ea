#include "ui/window_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include "capture/save_picture.h"
#include "platform/display_text.h"
#include "platform/errors.h"
#include "platform/inifile.h"
#include "platform/numbers.h"
#include "platform/scroll_bar.h"
#include "platform/settings_dir.h"
#include "platform/stringlist.h"
#include "platform/width_presets.h"

namespace vidrelle {

namespace {

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Formed anew for each use, so a folder that becomes usable later is used, and
// never anywhere but the settings folder.
std::string SettingsPath() { return SettingsFolderPath() + "/" + kSettingsFileName; }
std::string HistoryPath() { return SettingsFolderPath() + "/" + kHistoryFileName; }

}  // namespace

WindowCommands::WindowCommands(browser::Browser& browser, CommandWindow& window,
                               CommandDialogs& dialogs)
    : browser_(browser),
      window_(window),
      dialogs_(dialogs),
      tasks_([this](std::exception_ptr error) { tasks_.Start(dialogs_.ReportException(error)); }) {}

int WindowCommands::ReadSettings() {
  try {
    SettingsFolder();  // made now, so it is private from the start
  } catch (const std::system_error&) {
    // Read as missing files are: the defaults. Saving reports why it cannot be made.
  }
  IniFile ini(SettingsPath());
  start_page_ = ini.ReadString("FirstPage", "FirstPage", product_page_);
  if (IsBlank(start_page_)) start_page_ = product_page_;
  const int index = ini.ReadInteger("ScreenWidth", "Default", 0);
  return IsRestorablePreset(index) ? index : -1;
}

std::string WindowCommands::OpenStartPage() {
  browser_.Navigate(start_page_);
  if (!FileExists(HistoryPath())) return "";
  try {
    SetAddressList(LoadStringsFromFile(HistoryPath()));
  } catch (const EFOpenError& e) {
    // Nothing there can be a list: the list starts empty and start-up goes on.
    if (!e.not_regular_file) throw;
    return "地址列表是空的：保存它的“" + DisplayText(HistoryPath()) + "”" + kNotRegularFileText +
           "，无法读取。";
  }
  return "";
}

void WindowCommands::SaveSettings(int width_entry) {
  try {
    SettingsFolder();
  } catch (const std::system_error& e) {
    // The folder's own reason, not that of the missing folder's file.
    throw EFCreateError(CreateErrorText(HistoryPath(), e.code().value()));
  }
  SaveStringsToFile(HistoryPath(), address_list_);
  IniFile ini(SettingsPath());
  ini.WriteInteger("ScreenWidth", "Default", width_entry);
}

void WindowCommands::SetAddressList(const std::vector<std::string>& list) {
  address_list_ = list;
  address_texts_.clear();
  address_texts_.reserve(list.size());
  for (const auto& entry : address_list_) address_texts_.push_back(DisplayText(entry));
  window_.SetAddressEntries(address_texts_);
}

bool WindowCommands::Starts() {
  if (saving_) return false;
  window_.HideSaved();
  return true;
}

void WindowCommands::Go() {
  if (!Starts()) return;
  // The list keeps one address a line, so one typed or pasted with line breaks
  // is taken without them, as a browser's address bar does.
  std::string text = window_.AddressText();
  if (text.find_first_of("\r\n") != std::string::npos) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    window_.SetAddressText(text);
  }
  if (IsBlank(text)) {
    tasks_.Start(AskForAddress());
    return;
  }
  // Entries are compared as shown; one the user left alone keeps its bytes.
  if (std::find(address_texts_.begin(), address_texts_.end(), text) == address_texts_.end()) {
    address_list_.insert(address_list_.begin(), text);
    address_texts_.insert(address_texts_.begin(), text);
    window_.AddAddressEntry(text);
  }
  browser_.Navigate(text);
}

Task<void> WindowCommands::AskForAddress() {
  co_await dialogs_.ShowMessage("请输入浏览地址！");
  window_.FocusAddress();
}

void WindowCommands::Back() {
  if (Starts()) browser_.GoBack();
}

void WindowCommands::Forward() {
  if (Starts()) browser_.GoForward();
}

void WindowCommands::Refresh() {
  if (Starts()) browser_.Refresh();
}

bool WindowCommands::Stop() {
  if (saving_ || !browser_.Loading().loading) return false;
  browser_.Stop();
  return true;
}

void WindowCommands::Home() {
  if (Starts()) browser_.Navigate(start_page_);
}

void WindowCommands::About() {
  if (Starts()) browser_.Navigate(product_page_);
}

void WindowCommands::SetStartPage() {
  if (!Starts()) return;
  {
    IniFile ini(SettingsPath());
    ini.WriteString("FirstPage", "FirstPage", browser_.CurrentAddress());
  }
  const std::string address = browser_.CurrentAddress();
  // Home takes the new start page at once, as start-up would read it.
  start_page_ = IsBlank(address) ? product_page_ : address;
  tasks_.Start(TellStartPage(address));
}

Task<void> WindowCommands::TellStartPage(std::string address) {
  co_await dialogs_.ShowMessage("起如页已设置为：" + address);
}

void WindowCommands::ChooseWidth(const std::string& entry) {
  if (!Starts()) return;
  if (entry != kCustomWidthEntry) {
    window_.ShowScreenWidth(ParseInt(entry), entry);
    return;
  }
  tasks_.Start(ChooseCustomWidth());
}

Task<void> WindowCommands::ChooseCustomWidth() {
  const std::optional<std::string> text = co_await window_.AskCustomWidth();
  if (!text) co_return;
  const std::optional<int> width = CustomScreenWidth(*text);
  if (!width) {
    co_await dialogs_.ShowMessage("请输入恰当的屏幕宽度（像素）！");
    co_return;
  }
  window_.ShowScreenWidth(*width, *text);
}

void WindowCommands::HistoryStateChanged(browser::HistoryState state) {
  // While a save shows, the buttons stay insensitive and take the browser's state at its end.
  if (!controls_held_) window_.ShowHistoryState(state);
}

void WindowCommands::PageAnswering(bool answering) {
  page_not_answering_ = !answering;
  if (answering) {
    end_page_question_.Close();  // as the answer to wait
  } else if (!saving_) {
    AskToEndPage();
  }
}

// As a browser does: the user may wait for the page or end it. The question
// goes once the page answers again.
void WindowCommands::AskToEndPage() {
  if (asking_to_end_page_ || !page_not_answering_) return;
  asking_to_end_page_ = true;
  tasks_.Start(AskToEndPageNow());
}

Task<void> WindowCommands::AskToEndPageNow() {
  struct Asking {
    bool& asking;
    ~Asking() { asking = false; }
  } asking{asking_to_end_page_};
  const bool end = co_await dialogs_.Ask(
      "网页没有响应。\n\n可以等待它恢复，也可以结束这个网页，然后打开别的网址或刷新。", "结束网页",
      "等待", end_page_question_);
  if (end && page_not_answering_) browser_.EndPage();
}

void WindowCommands::LoadingChanged(browser::LoadState state) {
  window_.ShowLoading(state);
  if (!state.loading) loading_question_.Close();  // answered for the user: the save goes on
}

// The view still shows what it showed before, or part of the page: the user
// chooses, and a load that ends meanwhile answers for them.
Task<bool> WindowCommands::SaveWhileLoading() {
  if (!browser_.Loading().loading) co_return true;
  const bool save = co_await dialogs_.Ask(
      "网页还在加载。现在保存，图片是窗口里正在显示的内容。\n\n"
      "网页加载完时会自动接着保存；按“取消”则不保存。",
      "保存显示的内容", "取消", loading_question_);
  co_return save || loading_question_.closed();
}

void WindowCommands::SetSaving(bool saving) {
  controls_held_ = saving;
  // Sensitive again, Back or Forward can take back the focus they had.
  if (!saving) window_.ShowHistoryState(browser_.history());
  window_.ShowSaving(saving);
}

void WindowCommands::SavePicture() {
  if (!Starts()) return;
  saving_ = true;
  tasks_.Start(Save());
}

Task<void> WindowCommands::Save() {
  struct EndSave {
    WindowCommands& commands;
    ~EndSave() {
      if (commands.controls_held_) {
        commands.window_.Progress().Finish();
        commands.SetSaving(false);
      }
      commands.saving_ = false;
    }
  };
  std::optional<capture::SavedPicture> saved;
  std::exception_ptr failure;
  {
    EndSave end{*this};
    const bool save = co_await SaveWhileLoading();
    if (!save && !close_requested_) co_return;
    if (!close_requested_) {
      SetSaving(true);
      try {
        saved = co_await RunSave();
      } catch (...) {
        failure = std::current_exception();
      }
    }
  }
  if (failure) {
    if (!close_requested_) std::rethrow_exception(failure);
    co_await dialogs_.ReportException(failure);  // told before the window closes
  }
  if (std::exchange(close_requested_, false)) {
    window_.CloseAfterSave();
    co_return;
  }
  if (saved) {
    window_.ShowSaved(save_dialog_.file_name, SavedPictureText(save_dialog_.file_name, *saved));
  }
  AskToEndPage();
}

Task<std::optional<capture::SavedPicture>> WindowCommands::RunSave() {
  // The entries' order gives their numbers, and the number picks the type.
  std::vector<std::string> patterns = {"*.bmp", "*.jpg", "*.png"};
  const std::optional<SaveDialogState> chosen =
      co_await dialogs_.RunSaveDialog(std::move(patterns), save_dialog_);
  if (!chosen) co_return std::nullopt;
  save_dialog_ = *chosen;
  if (close_requested_) co_return std::nullopt;  // closed while the dialog was open
  struct Busy {
    CommandWindow& window;
    explicit Busy(CommandWindow& w) : window(w) { window.ShowBusy(true); }
    ~Busy() { window.ShowBusy(false); }
  } busy(window_);
  SaveProgress& progress = window_.Progress();
  std::optional<std::string> failure_text;
  try {
    // A cancel in the progress window or a close of the window asks the
    // capture to stop; both go with it.
    const std::unique_ptr<browser::StopRequest> stop = browser_.BeginStoppable();
    progress.Start(*stop);
    struct Finish {
      SaveProgress& progress;
      ~Finish() { progress.Finish(); }
    } finish{progress};
    // Made first, then awaited: the compiler mishandles temporaries within a
    // co_await of a call that makes them.
    Task<std::optional<capture::SavedPicture>> saving = capture::SaveDocumentPicture(
        browser_, chosen->file_name, PictureTypeOfFilter(chosen->filter_index),
        VerticalScrollBarWidth,
        [&progress](int64_t done, int64_t most) { return progress.Pass(done, most); });
    const std::optional<capture::SavedPicture> saved = co_await saving;
    co_return saved;
  } catch (const capture::SaveError& error) {
    failure_text = capture::SaveErrorMessage(error);
  }
  if (!failure_text->empty()) co_await dialogs_.ShowMessage(*failure_text);
  co_return std::nullopt;
}

}  // namespace vidrelle
