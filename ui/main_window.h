// The main window: toolbar, address band, simulated screen and status bar,
// wired to the commands of ui/window_commands.h.
#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "ui/address_box.h"
#include "ui/capture_progress.h"
#include "ui/centre_line.h"
#include "ui/saved_bar.h"
#include "ui/tool_bar.h"
#include "ui/width_list.h"
#include "ui/window_commands.h"
#include "ui/window_dialogs.h"

namespace vidrelle {

class CustomWidthDialog;

// The simulated screen's width before start-up applies the chosen preset.
inline constexpr int kDesignScreenWidth = 725;

class MainWindow : public Gtk::Window, private CommandWindow {
 public:
  enum class WindowState { Normal, Maximized };

  // `browser` and `browser_widget` belong to the caller and outlive the window.
  // Start-up runs here, whole.
  MainWindow(browser::Browser& browser, Gtk::Widget& browser_widget);
  ~MainWindow() override;

  // Start-up: reads the settings and the address list, opens the start page.
  void Start();
  // Saves the address list and the width; throws when saving fails, and the
  // window then stays open.
  void SaveOnClose();
  void OnGo() { commands_.Go(); }
  void OnBack() { commands_.Back(); }
  void OnForward() { commands_.Forward(); }
  void OnRefresh() { commands_.Refresh(); }
  void OnHome() { commands_.Home(); }
  void OnAbout() { commands_.About(); }
  void OnSetStartPage() { commands_.SetStartPage(); }
  void OnSavePicture() { commands_.SavePicture(); }
  void OnWidthChosen();
  void OnHistoryChange(browser::HistoryState state) { commands_.HistoryStateChanged(state); }
  void OnPageAnswering(bool answering) { commands_.PageAnswering(answering); }
  void OnLoadingChange(browser::LoadState state) { commands_.LoadingChanged(state); }
  // Escape and the address box's stop icon; false when nothing was loading.
  bool OnStop() { return commands_.Stop(); }

  // The custom width dialog, created after this window.
  void SetWidthDialog(CustomWidthDialog* dialog) { width_dialog_ = dialog; }

  const std::string& start_page() const { return commands_.start_page(); }
  // A save runs, from its first question to its notice.
  bool saving() const { return commands_.saving(); }
  int screen_width() const { return screen_width_; }
  WindowState window_state() const { return window_state_; }
  std::string status_text() const { return status_text_; }
  // The entries as read and written, and as shown (always UTF-8).
  std::vector<std::string> address_list() const { return commands_.address_list(); }
  const std::vector<std::string>& address_texts() const { return commands_.address_texts(); }
  SaveDialogState& save_dialog() { return commands_.save_dialog(); }
  CaptureProgress& capture_progress() { return progress_; }

  AddressBox& address_box() { return address_box_; }
  Gtk::Button& go_button() { return go_button_; }
  WidthList& width_list() { return width_list_; }
  Gtk::ToolButton& forward_button() { return tool_bar_.forward_button(); }
  Gtk::ToolButton& back_button() { return tool_bar_.back_button(); }
  Gtk::MenuToolButton& home_button() { return tool_bar_.home_button(); }
  Gtk::ToolButton& refresh_button() { return tool_bar_.refresh_button(); }
  Gtk::ToolButton& picture_button() { return tool_bar_.picture_button(); }
  Gtk::ToolButton& about_button() { return tool_bar_.about_button(); }
  Gtk::MenuItem& set_start_page_item() { return tool_bar_.set_start_page_item(); }
  Gtk::Frame& screen_frame() { return screen_frame_; }
  CentreLineLabel& centre_line() { return centre_line_; }
  Gtk::Toolbar& tool_bar() { return tool_bar_.bar(); }
  SavedBar& saved_bar() { return saved_bar_; }

 protected:
  bool on_delete_event(GdkEventAny* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  // One function per band of the window below the tool bar, top to bottom,
  // then the handlers.
  void BuildAddressBand();
  void BuildSimulatedScreen();
  void BuildStatusBar();
  void ConnectHandlers();
  void ConnectKeys();

  void SetScreenWidth(int width);
  void SetWindowState(WindowState state);
  void SetStatusText(const std::string& text);
  // Saves the address list and the width, then hides.
  void CloseWindow();
  void TellOnceShown(const std::string& note);

  // What the commands see of the window.
  std::string AddressText() override { return address_box_.get_entry_text(); }
  void SetAddressText(const std::string& text) override;
  void FocusAddress() override;
  void SetAddressEntries(const std::vector<std::string>& texts) override;
  void AddAddressEntry(const std::string& text) override { address_box_.prepend(text); }
  void ShowHistoryState(browser::HistoryState state) override;
  // A progress bar and a stop icon in the address box while a page loads.
  void ShowLoading(browser::LoadState state) override;
  void ShowScreenWidth(int width, const std::string& width_text) override;
  Task<std::optional<std::string>> AskCustomWidth() override;
  // While a save runs, every control that starts something and the view are
  // insensitive, so GTK refuses clicks, keys and accessibility actions alike.
  void ShowSaving(bool saving) override;
  void ShowBusy(bool busy) override;
  SaveProgress& Progress() override { return progress_; }
  void CloseAfterSave() override { CloseWindow(); }
  void ShowSaved(const std::string& path, const std::string& text) override {
    saved_bar_.Show(path, text);
  }
  void HideSaved() override { saved_bar_.Dismiss(); }

  browser::Browser& browser_;
  Gtk::Widget& browser_widget_;
  CaptureProgress progress_;
  WindowDialogs dialogs_{*this};
  WindowCommands commands_;
  CustomWidthDialog* width_dialog_ = nullptr;

  bool close_failed_ = false;  // the last close request could not save
  Glib::RefPtr<Gtk::GestureMultiPress> any_press_;
  int screen_width_ = kDesignScreenWidth;  // until start-up applies the preset
  WindowState window_state_ = WindowState::Normal;
  std::string status_text_;
  int width_entry_at_save_ = 0;            // the width list's entry, kept while a save runs
  Gtk::Widget* focus_at_save_ = nullptr;   // a control of this window, or null
  Glib::RefPtr<Gdk::Window> busy_window_;  // shows the busy cursor

  // The controls, top to bottom.
  ToolBar tool_bar_;
  Gtk::Label address_caption_;
  AddressBox address_box_;  // with the typed history
  Gtk::Button go_button_;
  Gtk::Label width_caption_;
  WidthList width_list_;
  Gtk::Frame screen_frame_;      // the simulated screen: a sunken border
  Gtk::Frame browser_panel_;     // a raised panel holding the browser
  CentreLineLabel centre_line_;  // under the screen
  Gtk::Statusbar status_bar_;    // the width in use
  SavedBar saved_bar_;           // over the screen, never moving it

  Gtk::ScrolledWindow scroller_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box top_bands_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box address_band_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Overlay screen_overlay_;
  Gtk::Box screen_row_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box screen_box_{Gtk::ORIENTATION_VERTICAL};
};

}  // namespace vidrelle
