// The main window: toolbar, address band, simulated screen and status bar, with
// the handlers of every control.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "capture/picture.h"
#include "platform/width_presets.h"
#include "ui/address_box.h"
#include "ui/capture_progress.h"

namespace vidrelle {

class CustomWidthDialog;

// The program's own product page, served by the browser layer.
inline constexpr char kProductPageAddress[] = "vidrelle://home/";

// The simulated screen's width before start-up applies the chosen preset.
inline constexpr int kDesignScreenWidth = 725;

std::string WidthStatusText(const std::string& width);

// The Save dialog's state, kept for the whole run.
struct SaveDialogState {
  std::string file_name;
  int filter_index = 1;
};

// Draws the centre-line caption centred over whatever width it gets, so the bar
// marks the middle of the simulated screen even when the screen is narrow.
class CentreLineLabel : public Gtk::DrawingArea {
 public:
  explicit CentreLineLabel(const std::string& text);
  const std::string& text() const { return text_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::string text_;
};

class MainWindow : public Gtk::Window {
 public:
  enum class WindowState { Normal, Maximized };

  // `browser` and `browser_widget` belong to the caller and outlive the window.
  // The creation handler runs here, whole.
  MainWindow(browser::IWebBrowser& browser, Gtk::Widget& browser_widget);
  ~MainWindow() override;

  // Start-up: reads the settings and the address list, opens the start page.
  void Start();
  // Saves the address list and the width; throws when saving fails, and the
  // window then stays open.
  void SaveOnClose();
  void OnGo();
  void OnBack();
  void OnForward();
  void OnRefresh();
  void OnHome();
  void OnAbout();
  void OnSetStartPage();
  void OnSavePicture();
  void OnWidthChosen();
  void OnHistoryStateChange(int32_t command, bool enable);
  void OnPageAnswering(bool answering);

  // The custom width dialog, created after this window.
  void SetWidthDialog(CustomWidthDialog* dialog) { width_dialog_ = dialog; }

  // Read by tests and by the other handlers.
  const std::string& start_page() const { return start_page_; }
  std::string SettingsPath() const;
  std::string HistoryPath() const;
  int screen_width() const { return screen_width_; }
  WindowState window_state() const { return window_state_; }
  std::string status_text() const { return status_text_; }
  // The entries as read and written, and as shown (always UTF-8).
  std::vector<std::string> address_list() const { return address_list_; }
  const std::vector<std::string>& address_texts() const { return address_texts_; }
  SaveDialogState& save_dialog() { return save_dialog_; }
  CaptureProgress& capture_progress() { return progress_; }

  // The controls, for tests.
  AddressBox& address_box() { return address_box_; }
  Gtk::Button& go_button() { return go_button_; }
  Gtk::ComboBoxText& width_list() { return width_list_; }
  Gtk::ToolButton& forward_button() { return forward_button_; }
  Gtk::ToolButton& back_button() { return back_button_; }
  Gtk::MenuToolButton& home_button() { return home_button_; }
  Gtk::ToolButton& refresh_button() { return refresh_button_; }
  Gtk::ToolButton& picture_button() { return picture_button_; }
  Gtk::ToolButton& about_button() { return about_button_; }
  Gtk::MenuItem& set_start_page_item() { return set_start_page_item_; }
  Gtk::Frame& screen_frame() { return screen_frame_; }
  CentreLineLabel& centre_line() { return centre_line_; }
  Gtk::Toolbar& tool_bar() { return tool_bar_; }

 protected:
  bool on_delete_event(GdkEventAny* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  // One function per band of the window, top to bottom, then the handlers.
  void BuildToolBar();
  void BuildAddressBand();
  void BuildSimulatedScreen();
  void BuildStatusBar();
  void ConnectHandlers();

  void SetScreenWidth(int width);
  void SetWindowState(WindowState state);
  void SetStatusText(const std::string& text);
  void SelectWidthEntry(int index);  // raises no selection event
  void ConnectWidthListChoices();
  void SetAddressList(const std::vector<std::string>& list);
  void ApplyWidthChange(int width, const std::string& width_text);
  void ChooseCustomWidth();
  void AskToEndPage();
  // The save itself: the dialog, the capture and the message of a failure.
  void SavePicture();
  // While a save runs, every control that starts something is insensitive, so
  // GTK refuses clicks, keys and accessibility actions alike; Back and Forward
  // then come back as the browser last reported them.
  void SetSaving(bool saving);
  // The close handler's work: saves the address list and the width, then hides.
  void CloseWindow();

  browser::IWebBrowser& browser_;
  Gtk::Widget& browser_widget_;
  CaptureProgress progress_;
  CustomWidthDialog* width_dialog_ = nullptr;

  std::string product_page_;
  std::string start_page_;
  bool close_failed_ = false;  // the last close request could not save
  Glib::RefPtr<Gtk::GestureMultiPress> any_press_;
  int screen_width_ = kDesignScreenWidth;  // until start-up applies the preset
  WindowState window_state_ = WindowState::Normal;
  std::string status_text_;
  std::vector<std::string> address_list_;
  std::vector<std::string> address_texts_;
  SaveDialogState save_dialog_;
  sigc::connection width_changed_;
  int selected_at_popup_ = -1;  // the width list's selection when its popup opened
  bool page_not_answering_ = false;
  bool asking_to_end_page_ = false;
  // A save runs: nothing else starts, and the question waits until it has been told.
  bool saving_picture_ = false;
  bool close_requested_ = false;          // during the save: the window closes once it has stopped
  int width_entry_at_save_ = 0;           // the width list's entry, kept while a save runs
  Gtk::Widget* focus_at_save_ = nullptr;  // a control of this window, or null
  bool back_enabled_ = false;             // as the browser last reported
  bool forward_enabled_ = false;

  // The controls, top to bottom.
  Gtk::Toolbar tool_bar_;
  Gtk::ToolButton forward_button_;
  Gtk::ToolButton back_button_;
  Gtk::MenuToolButton home_button_;  // with the set-start-page menu
  Gtk::ToolButton refresh_button_;
  Gtk::ToolButton picture_button_;
  Gtk::ToolButton about_button_;  // opens the product page
  Gtk::SeparatorToolItem after_back_separator_;
  Gtk::SeparatorToolItem after_home_separator_;
  Gtk::SeparatorToolItem after_refresh_separator_;
  Gtk::SeparatorToolItem after_picture_separator_;
  Gtk::Menu home_menu_;
  Gtk::MenuItem set_start_page_item_;
  Gtk::Label address_caption_;
  AddressBox address_box_;  // with the typed history
  Gtk::Button go_button_;
  Gtk::Label width_caption_;
  Gtk::ComboBoxText width_list_;  // the simulated screen's width
  Gtk::Frame screen_frame_;       // the simulated screen: a sunken border
  Gtk::Frame browser_panel_;      // a raised panel holding the browser
  CentreLineLabel centre_line_;   // under the screen
  Gtk::Statusbar status_bar_;     // the width in use

  Gtk::ScrolledWindow scroller_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box top_bands_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Frame tool_bar_frame_;
  Gtk::Box address_band_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box screen_row_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box screen_box_{Gtk::ORIENTATION_VERTICAL};
};

}  // namespace vidrelle
