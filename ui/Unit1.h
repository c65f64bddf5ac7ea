// The main window: toolbar, address band, simulated screen and status bar, with
// the handlers of every control.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "capture/picture.h"
#include "ui/address_box.h"
#include "ui/capture_progress.h"
#include "ui/width_presets.h"

namespace vidrelle {

class TForm3;

// The program's own product page, served by the browser layer.
inline constexpr char kProductPageAddress[] = "vidrelle://home/";

// The simulated screen's width before start-up applies the chosen preset.
inline constexpr int kDesignScreenWidth = 725;

std::string WidthStatusText(const std::string& width);

// The Save dialog's state, kept for the whole run.
struct SaveDialogState {
  std::string FileName;
  int FilterIndex = 1;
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

class TForm1 : public Gtk::Window {
 public:
  enum class WindowState { Normal, Maximized };

  // `browser` and `browser_widget` belong to the caller and outlive the window.
  // The creation handler runs here, whole.
  TForm1(browser::Browser& browser, Gtk::Widget& browser_widget);
  ~TForm1() override;

  // Handlers, named after the component and the event.
  void FormCreate();
  // Throws when saving fails; the window then stays open.
  void FormClose();
  void Button2Click();
  void BtnBackClick();
  void BtnPriorClick();
  void ToolButton5Click();
  void BtnHomeClick();
  void ToolButton1Click();
  void mnuSetHomeClick();
  void BtnToPicClick();
  void ComboBox1Click();
  void WebBrowser1CommandStateChange(int32_t command, bool enable);
  void WebBrowser1PageAnswering(bool answering);

  // The custom width dialog, created after this window.
  void SetForm3(TForm3* form3) { form3_ = form3; }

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
  SaveDialogState& SaveDialog1() { return save_dialog_; }
  CaptureProgress& capture_progress() { return progress_; }

  // The controls, for tests.
  AddressBox& address_box() { return CmbURL; }
  Gtk::Button& go_button() { return Button2; }
  Gtk::ComboBoxText& width_box() { return ComboBox1; }
  Gtk::ToolButton& forward_button() { return BtnPrior; }
  Gtk::ToolButton& back_button() { return BtnBack; }
  Gtk::MenuToolButton& home_button() { return BtnHome; }
  Gtk::ToolButton& refresh_button() { return ToolButton5; }
  Gtk::ToolButton& picture_button() { return BtnToPic; }
  Gtk::ToolButton& about_button() { return ToolButton1; }
  Gtk::MenuItem& set_home_item() { return mnuSetHome; }
  Gtk::Frame& screen_frame() { return ScrollBox1; }
  CentreLineLabel& centre_line() { return Label1; }
  Gtk::Toolbar& tool_bar() { return ToolBar1; }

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

  browser::Browser& browser_;
  Gtk::Widget& browser_widget_;
  CaptureProgress progress_;
  TForm3* form3_ = nullptr;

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

  // The controls, under their designer names.
  Gtk::Toolbar ToolBar1;
  Gtk::ToolButton BtnPrior;            // Forward
  Gtk::ToolButton BtnBack;             // Back
  Gtk::MenuToolButton BtnHome;         // Home, with the set-home menu
  Gtk::ToolButton ToolButton5;         // Refresh
  Gtk::ToolButton BtnToPic;            // Save as picture
  Gtk::ToolButton ToolButton1;         // About: the product page
  Gtk::SeparatorToolItem ToolButton3;  // separators between the buttons
  Gtk::SeparatorToolItem ToolButton4;
  Gtk::SeparatorToolItem ToolButton6;
  Gtk::SeparatorToolItem ToolButton2;
  Gtk::Menu PopupMenu1;         // Home's menu
  Gtk::MenuItem mnuSetHome;     // Set the current page as start page
  Gtk::Label Label2;            // "Address:" caption
  AddressBox CmbURL;            // Address, with the typed history
  Gtk::Button Button2;          // Go
  Gtk::Label Label3;            // width caption
  Gtk::ComboBoxText ComboBox1;  // Simulated screen width
  Gtk::Frame ScrollBox1;        // Simulated screen: sunken border
  Gtk::Frame Panel1;            // raised panel holding the browser
  CentreLineLabel Label1;       // centre line under the screen
  Gtk::Statusbar StatusBar1;    // Status bar: the width in use

  Gtk::ScrolledWindow scroller_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box cool_bar_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Frame panel3_;
  Gtk::Box panel2_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box middle_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box screen_box_{Gtk::ORIENTATION_VERTICAL};
};

}  // namespace vidrelle
