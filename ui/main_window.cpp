#include "ui/main_window.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include "browser/webkit_browser_gtk.h"
#include "capture/save_picture.h"
#include "platform/application_gtk.h"
#include "platform/display_text.h"
#include "platform/errors.h"
#include "platform/inifile.h"
#include "platform/numbers.h"
#include "platform/scroll_bar.h"
#include "platform/settings_dir.h"
#include "platform/stringlist.h"
#include "platform/window_manager_gtk.h"
#include "ui/custom_width_dialog.h"
#include "ui/style.h"

namespace vidrelle {

namespace {

// The window's place and size when it is not maximised.
constexpr int kNormalLeft = 193;
constexpr int kNormalTop = 84;
constexpr int kNormalWidth = 760;
constexpr int kNormalHeight = 633;
constexpr int kSeparatorWidth = 20;

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void SetAccessibleName(Gtk::Widget& widget, const std::string& name) {
  if (auto accessible = widget.get_accessible()) accessible->set_name(name);
}

void SetupToolButton(Gtk::ToolButton& button, const char* icon, const std::string& caption,
                     const std::string& tooltip) {
  button.set_icon_name(icon);
  button.set_label(caption);
  if (!tooltip.empty()) button.set_tooltip_text(tooltip);
  SetAccessibleName(button, caption);
  if (Gtk::Widget* child = button.get_child()) SetAccessibleName(*child, caption);
}

}  // namespace

std::string WidthStatusText(const std::string& width) {
  return "当模拟屏幕宽度：" + width + "像素";
}

CentreLineLabel::CentreLineLabel(const std::string& text) : text_(text) {
  set_size_request(-1, 16);
  SetAccessibleName(*this, text);
}

bool CentreLineLabel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const int width = get_allocated_width();
  const int height = get_allocated_height();
  cr->set_source_rgb(0.0, 1.0, 1.0);  // aqua
  cr->paint();
  auto layout = create_pango_layout(text_);
  Pango::FontDescription font = get_style_context()->get_font();
  font.set_absolute_size(13 * PANGO_SCALE);
  layout->set_font_description(font);
  int text_width = 0, text_height = 0;
  layout->get_pixel_size(text_width, text_height);
  cr->set_source_rgb(0.0, 0.0, 0.0);
  cr->move_to((width - text_width) / 2.0, (height - text_height) / 2.0);
  layout->show_in_cairo_context(cr);
  return true;
}

MainWindow::MainWindow(browser::IWebBrowser& browser, Gtk::Widget& browser_widget)
    : browser_(browser),
      browser_widget_(browser_widget),
      progress_(*this),
      centre_line_("屏幕  |  中线") {
  InstallStyle("main-window.css");
  set_icon_name("vidrelle");
  set_default_size(kNormalWidth, kNormalHeight);
  move(kNormalLeft, kNormalTop);
  BuildToolBar();
  BuildAddressBand();
  BuildSimulatedScreen();
  BuildStatusBar();
  // The whole window scrolls horizontally when the simulated screen is wider.
  scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroller_.set_overlay_scrolling(false);
  scroller_.add(content_);
  add(scroller_);
  show_all_children();
  go_button_.grab_default();
  ConnectHandlers();

  browser_.OnCommandStateChange = [this](int32_t command, bool enable) {
    Application::Guard([&] { OnHistoryStateChange(command, enable); });
  };
  browser_.OnPageAnswering = [this](bool answering) {
    Application::Guard([&] { OnPageAnswering(answering); });
  };
  Application::Guard([this] { Start(); });
}

MainWindow::~MainWindow() {
  browser_.OnCommandStateChange = nullptr;
  browser_.OnPageAnswering = nullptr;
}

// The Forward button stands before the Back button.
void MainWindow::BuildToolBar() {
  tool_bar_.set_name("tool-bar");
  tool_bar_.set_toolbar_style(Gtk::TOOLBAR_BOTH);
  tool_bar_.set_icon_size(Gtk::ICON_SIZE_LARGE_TOOLBAR);
  tool_bar_.set_show_arrow(false);
  SetupToolButton(forward_button_, "go-next", "前进", "前进");
  SetupToolButton(back_button_, "go-previous", "后退", "后退");
  SetupToolButton(home_button_, "go-home", "起始", "浏览起始页");
  SetupToolButton(refresh_button_, "view-refresh", "刷新", "");
  SetupToolButton(picture_button_, "camera-photo", "图效", "保存为图片");
  SetupToolButton(about_button_, "help-about", "关于", "");
  for (auto* separator : {&after_back_separator_, &after_home_separator_, &after_refresh_separator_,
                          &after_picture_separator_}) {
    separator->set_size_request(kSeparatorWidth, -1);
  }
  forward_button_.set_sensitive(false);
  back_button_.set_sensitive(false);
  for (Gtk::ToolItem* item : std::initializer_list<Gtk::ToolItem*>{
           &forward_button_, &back_button_, &after_back_separator_, &home_button_,
           &after_home_separator_, &refresh_button_, &after_refresh_separator_, &picture_button_,
           &after_picture_separator_, &about_button_}) {
    tool_bar_.append(*item);
  }
  set_start_page_item_.set_label("将当前页设置为起始页");
  home_menu_.append(set_start_page_item_);
  home_menu_.show_all();
  home_button_.set_menu(home_menu_);
  home_button_.set_arrow_tooltip_text("将当前页设置为起始页");
  tool_bar_frame_.set_name("tool-bar-frame");
  tool_bar_frame_.set_shadow_type(Gtk::SHADOW_IN);
  tool_bar_frame_.set_halign(Gtk::ALIGN_START);
  tool_bar_frame_.add(tool_bar_);
  top_bands_.pack_start(tool_bar_frame_, Gtk::PACK_SHRINK);
  content_.pack_start(top_bands_, Gtk::PACK_SHRINK);
}

void MainWindow::BuildAddressBand() {
  address_band_.set_border_width(4);
  address_band_.set_spacing(4);
  address_caption_.set_text("    地址：");
  address_caption_.set_justify(Gtk::JUSTIFY_CENTER);
  address_box_.set_size_request(334, -1);
  address_box_.get_entry()->set_activates_default(true);
  SetAccessibleName(address_box_, "地址");
  SetAccessibleName(*address_box_.get_entry(), "地址");
  go_button_.set_label("转到");
  go_button_.set_size_request(52, 25);
  go_button_.set_can_default(true);
  SetAccessibleName(go_button_, "转到");
  width_caption_.set_text("模拟屏幕宽度：");
  for (const auto& entry : kWidthPresets) width_list_.append(entry);
  width_list_.set_active(0);
  width_list_.set_size_request(88, -1);
  SetAccessibleName(width_list_, "模拟屏幕宽度");
  address_band_.pack_start(address_caption_, Gtk::PACK_SHRINK);
  address_band_.pack_start(address_box_, Gtk::PACK_SHRINK);
  address_band_.pack_start(go_button_, Gtk::PACK_SHRINK);
  address_band_.pack_start(width_caption_, Gtk::PACK_SHRINK, 8);
  address_band_.pack_start(width_list_, Gtk::PACK_SHRINK);
  top_bands_.pack_start(address_band_, Gtk::PACK_SHRINK);
}

// A sunken border 2, a panel with two bevels of 1, the browser inside; the
// centre-line label at the bottom.
void MainWindow::BuildSimulatedScreen() {
  screen_frame_.set_name("screen-frame");
  screen_frame_.set_shadow_type(Gtk::SHADOW_IN);
  browser_panel_.set_name("browser-panel");
  browser_panel_.set_shadow_type(Gtk::SHADOW_OUT);
  browser_panel_.add(browser_widget_);
  screen_box_.pack_start(browser_panel_, Gtk::PACK_EXPAND_WIDGET);
  screen_box_.pack_start(centre_line_, Gtk::PACK_SHRINK);
  screen_frame_.add(screen_box_);
  screen_frame_.set_size_request(screen_width_, -1);
  screen_frame_.set_hexpand(false);
  screen_row_.pack_start(screen_frame_, Gtk::PACK_SHRINK);
  content_.pack_start(screen_row_, Gtk::PACK_EXPAND_WIDGET);
}

void MainWindow::BuildStatusBar() {
  status_bar_.set_name("status-bar");
  status_bar_.set_margin_top(0);
  status_bar_.set_margin_bottom(0);
  content_.pack_start(status_bar_, Gtk::PACK_SHRINK);
}

void MainWindow::ConnectHandlers() {
  go_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnGo));
  back_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnBack));
  forward_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnForward));
  refresh_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnRefresh));
  home_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnHome));
  about_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnAbout));
  picture_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnSavePicture));
  set_start_page_item_.signal_activate().connect(sigc::mem_fun(*this, &MainWindow::OnSetStartPage));
  width_changed_ =
      width_list_.signal_changed().connect(sigc::mem_fun(*this, &MainWindow::OnWidthChosen));
  ConnectWidthListChoices();
  // Whatever the user does after a failed close makes the next close save again.
  any_press_ = Gtk::GestureMultiPress::create(*this);
  any_press_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  any_press_->signal_pressed().connect([this](int, double, double) { close_failed_ = false; });
}

// Formed anew for each use, so a folder that becomes usable later is used, and
// never anywhere but the settings folder.
std::string MainWindow::SettingsPath() const {
  return SettingsFolderPath() + "/" + kSettingsFileName;
}

std::string MainWindow::HistoryPath() const {
  return SettingsFolderPath() + "/" + kHistoryFileName;
}

void MainWindow::Start() {
  product_page_ = kProductPageAddress;
  set_title(kAppTitle);
  try {
    SettingsFolder();  // made now, so it is private from the start
  } catch (const std::system_error&) {
    // Read as missing files are: the defaults. Saving reports why it cannot be made.
  }
  {
    TIniFile ini(SettingsPath());
    start_page_ = ini.ReadString("FirstPage", "FirstPage", product_page_);
    if (IsBlank(start_page_)) start_page_ = product_page_;
    int index = ini.ReadInteger("ScreenWidth", "Default", 0);
    if (IsRestorablePreset(index)) SelectWidthEntry(index);
  }
  browser_.Navigate(start_page_);
  std::string list_note;
  if (FileExists(HistoryPath())) {
    try {
      SetAddressList(LoadStringsFromFile(HistoryPath()));
    } catch (const EFOpenError& e) {
      // Nothing there can be a list: the list starts empty and start-up goes on.
      if (!e.not_regular_file) throw;
      list_note = "地址列表是空的：保存它的“" + DisplayText(HistoryPath()) + "”" +
                  kNotRegularFileText + "，无法读取。";
    }
  }
  const std::string width_text = width_list_.get_active_text();
  SetScreenWidth(StrToInt(width_text));
  SetWindowState(WindowState::Maximized);
  SetStatusText(WidthStatusText(width_text));
  // Told once the window is on the screen, over it.
  if (!list_note.empty()) {
    auto shown = std::make_shared<sigc::connection>();
    *shown = signal_map().connect([this, shown, list_note] {
      shown->disconnect();
      Glib::signal_idle().connect_once(sigc::track_obj(
          [this, list_note] {
            Application::Guard([&] { AppDialogs().ShowMessage(this, list_note); });
          },
          *this));
    });
  }
}

void MainWindow::SaveOnClose() {
  try {
    SettingsFolder();
  } catch (const std::system_error& e) {
    // The folder's own reason, not that of the missing folder's file.
    throw EFCreateError(CreateErrorText(HistoryPath(), e.code().value()));
  }
  SaveStringsToFile(HistoryPath(), address_list_);
  TIniFile ini(SettingsPath());
  ini.WriteInteger("ScreenWidth", "Default", width_list_.get_active_row_number());
}

bool MainWindow::on_delete_event(GdkEventAny*) {
  // Runs inside the browser's waits during a save, so it only stops the capture,
  // as Cancel does; the save's handler closes the window once the capture has ended.
  if (saving_picture_) {
    close_requested_ = true;
    progress_.Cancel();
    return true;
  }
  CloseWindow();
  return true;
}

void MainWindow::CloseWindow() {
  // A save that failed has been reported; asked again at once, the user wants
  // out, and a window that can never close would lose the session anyway.
  if (!close_failed_) {
    try {
      SaveOnClose();
    } catch (...) {
      Application::HandleException();
      close_failed_ = true;
      return;  // a failed save keeps the window open
    }
  }
  hide();
}

bool MainWindow::on_key_press_event(GdkEventKey* event) {
  close_failed_ = false;
  return Gtk::Window::on_key_press_event(event);
}

// GTK tells only a change of selection. Choosing the custom entry while it is
// shown must still open its dialog, so the entries of the list's popup menu are
// watched too: a choice of the entry that was already selected runs the handler.
void MainWindow::ConnectWidthListChoices() {
  AtkObject* popup = gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(width_list_.gobj()));
  GtkWidget* menu = popup && GTK_IS_ACCESSIBLE(popup)
                        ? gtk_accessible_get_widget(GTK_ACCESSIBLE(popup))
                        : nullptr;
  if (!menu || !GTK_IS_MENU(menu)) return;
  width_list_.property_popup_shown().signal_changed().connect([this] {
    if (width_list_.property_popup_shown())
      selected_at_popup_ = width_list_.get_active_row_number();
  });
  int index = 0;
  for (Gtk::Widget* child : Glib::wrap(GTK_MENU(menu))->get_children()) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(child);
    if (!item) continue;
    // Runs after the list has taken the choice, and its change handler with it.
    item->signal_activate().connect([this, index] {
      if (index == selected_at_popup_ && size_t(index) < kWidthPresets.size() &&
          kWidthPresets[index] == kCustomWidthEntry) {
        OnWidthChosen();
      }
    });
    ++index;
  }
}

void MainWindow::SelectWidthEntry(int index) {
  width_changed_.block();
  width_list_.set_active(index);
  width_changed_.unblock();
}

void MainWindow::SetAddressList(const std::vector<std::string>& list) {
  address_list_ = list;
  address_texts_.clear();
  address_texts_.reserve(list.size());
  for (const auto& entry : address_list_) address_texts_.push_back(DisplayText(entry));
  address_box_.SetTexts(address_texts_);
}

void MainWindow::SetScreenWidth(int width) {
  screen_width_ = width;
  screen_frame_.set_size_request(width, -1);
}

void MainWindow::SetWindowState(WindowState state) {
  if (state == window_state_) return;
  window_state_ = state;
  const bool managed = WindowManagerMaximises(*this);
  if (state == WindowState::Maximized) {
    maximize();
    if (!managed) {
      Gdk::Rectangle area;
      if (auto monitor = MonitorOf(nullptr)) {
        monitor->get_workarea(area);
        move(area.get_x(), area.get_y());
        resize(area.get_width(), area.get_height());
      }
    }
  } else {
    unmaximize();
    if (!managed) {
      move(kNormalLeft, kNormalTop);
      resize(kNormalWidth, kNormalHeight);
    }
  }
}

void MainWindow::SetStatusText(const std::string& text) {
  status_text_ = text;
  status_bar_.remove_all_messages();
  status_bar_.push(text);
}

void MainWindow::ApplyWidthChange(int width, const std::string& width_text) {
  SetScreenWidth(width);
  SetWindowState(WindowState::Normal);
  SetWindowState(WindowState::Maximized);
  SetStatusText(WidthStatusText(width_text));
}

void MainWindow::OnWidthChosen() {
  if (saving_picture_) {
    // Only a program's own call gets here during a save: the list keeps its entry.
    SelectWidthEntry(width_entry_at_save_);
    return;
  }
  const std::string text = width_list_.get_active_text();
  if (text != kCustomWidthEntry) {
    ApplyWidthChange(StrToInt(text), text);
  } else {
    ChooseCustomWidth();
  }
}

void MainWindow::ChooseCustomWidth() {
  if (width_dialog_ == nullptr) return;
  if (AppDialogs().ShowModal(*width_dialog_) != ModalWindow::kOk) return;
  const std::string text = width_dialog_->width_field().get_text();
  const int width = StrToInt(text);
  if (width < kMinScreenWidth || width > kMaxScreenWidth) {
    AppDialogs().ShowMessage(this, "请输入恰当的屏幕宽度（像素）！");
    return;
  }
  ApplyWidthChange(width, text);
}

void MainWindow::OnGo() {
  if (saving_picture_) return;
  // The list keeps one address a line, so one typed or pasted with line breaks
  // is taken without them, as a browser's address bar does.
  std::string text = address_box_.get_entry_text();
  if (text.find_first_of("\r\n") != std::string::npos) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    address_box_.get_entry()->set_text(text);
  }
  if (IsBlank(text)) {
    AppDialogs().ShowMessage(this, "请输入浏览地址！");
    address_box_.get_entry()->grab_focus();
    return;
  }
  // Entries are compared as shown; one the user left alone keeps its bytes.
  if (std::find(address_texts_.begin(), address_texts_.end(), text) == address_texts_.end()) {
    address_list_.insert(address_list_.begin(), text);
    address_texts_.insert(address_texts_.begin(), text);
    address_box_.prepend(text);
  }
  browser_.Navigate(text);
}

void MainWindow::OnHistoryStateChange(int32_t command, bool enable) {
  if (command == browser::kCommandNavigateBack) {
    back_enabled_ = enable;
  } else if (command == browser::kCommandNavigateForward) {
    forward_enabled_ = enable;
  } else {
    return;
  }
  // During a save the buttons stay insensitive and take the state at its end.
  if (saving_picture_) return;
  back_button_.set_sensitive(back_enabled_);
  forward_button_.set_sensitive(forward_enabled_);
}

void MainWindow::OnPageAnswering(bool answering) {
  page_not_answering_ = !answering;
  if (!answering && !saving_picture_) AskToEndPage();
}

// As a browser does: the user may wait for the page or end it. The question
// goes by itself once the page answers again.
void MainWindow::AskToEndPage() {
  if (asking_to_end_page_ || !page_not_answering_) return;
  asking_to_end_page_ = true;
  const bool end = AppDialogs().Ask(
      this, "网页没有响应。\n\n可以等待它恢复，也可以结束这个网页，然后打开别的网址或刷新。",
      "结束网页", "等待", [this] { return page_not_answering_; });
  asking_to_end_page_ = false;
  if (end && page_not_answering_) browser_.EndPage();
}

// The commands refuse to start while a save runs, also when called directly.
void MainWindow::OnBack() {
  if (!saving_picture_) browser_.GoBack();
}

void MainWindow::OnForward() {
  if (!saving_picture_) browser_.GoForward();
}

void MainWindow::OnRefresh() {
  if (!saving_picture_) browser_.Refresh();
}

void MainWindow::OnHome() {
  if (!saving_picture_) browser_.Navigate(start_page_);
}

void MainWindow::OnAbout() {
  if (!saving_picture_) browser_.Navigate(product_page_);
}

void MainWindow::OnSetStartPage() {
  if (saving_picture_) return;
  {
    TIniFile ini(SettingsPath());
    ini.WriteString("FirstPage", "FirstPage", browser_.LocationURL());
  }
  const std::string address = browser_.LocationURL();
  // Home takes the new start page at once, as start-up would read it.
  start_page_ = IsBlank(address) ? product_page_ : address;
  AppDialogs().ShowMessage(this, "起如页已设置为：" + address);
}

void MainWindow::SetSaving(bool saving) {
  saving_picture_ = saving;
  if (saving) width_entry_at_save_ = width_list_.get_active_row_number();
  // Insensitive, a focused control loses the focus: it comes back afterwards.
  if (saving) focus_at_save_ = get_focus();
  for (Gtk::Widget* control : std::initializer_list<Gtk::Widget*>{
           &home_button_, &set_start_page_item_, &refresh_button_, &picture_button_, &about_button_,
           &address_box_, &go_button_, &width_list_}) {
    control->set_sensitive(!saving);
  }
  back_button_.set_sensitive(!saving && back_enabled_);
  forward_button_.set_sensitive(!saving && forward_enabled_);
  // Closing the window stops the capture; other input stays held off in its waits.
  browser::WebKitBrowser::LetCloseThrough(saving ? this : nullptr);
  if (!saving && focus_at_save_ && !get_focus() && focus_at_save_->is_sensitive()) {
    focus_at_save_->grab_focus();
  }
}

void MainWindow::OnSavePicture() {
  if (saving_picture_) return;  // one save at a time, however it is asked for
  {
    struct EndSave {
      MainWindow& form;
      ~EndSave() {
        form.progress_.Finish();
        form.SetSaving(false);
      }
    } end{*this};
    SetSaving(true);
    try {
      SavePicture();
    } catch (...) {
      if (!close_requested_) throw;
      Application::HandleException();  // told before the window closes
    }
  }
  if (std::exchange(close_requested_, false)) {
    CloseWindow();
    return;
  }
  AskToEndPage();
}

void MainWindow::SavePicture() {
  std::string file_name = save_dialog_.file_name;
  int filter_index = save_dialog_.filter_index;
  // The first two entries keep their place: stored habits count on the numbers.
  if (!AppDialogs().RunSaveDialog(this, {"*.bmp", "*.jpg", "*.png"}, file_name, filter_index)) {
    return;
  }
  save_dialog_.file_name = file_name;
  save_dialog_.filter_index = filter_index;
  if (close_requested_) return;  // closed while the dialog was open
  // The entry alone decides, never the name's extension.
  const auto type = filter_index == 2   ? capture::PictureType::Jpeg
                    : filter_index == 3 ? capture::PictureType::Png
                                        : capture::PictureType::Bitmap;
  struct BusyCursor {
    Glib::RefPtr<Gdk::Window> window;
    explicit BusyCursor(Gtk::Window& form) : window(form.get_window()) {
      if (window) window->set_cursor(Gdk::Cursor::create(form.get_display(), "wait"));
    }
    ~BusyCursor() {
      if (window) window->set_cursor();
    }
  } busy(*this);
  progress_.Start();
  try {
    capture::SaveDocumentPicture(
        browser_, file_name, type, VerticalScrollBarWidth,
        [this](int64_t done, int64_t most) { return progress_.Pass(done, most); });
  } catch (const capture::SaveError& error) {
    progress_.Finish();
    const std::string text = capture::SaveErrorMessage(error);
    if (!text.empty()) AppDialogs().ShowMessage(this, text);
  }
}

}  // namespace vidrelle
