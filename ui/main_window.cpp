#include "ui/main_window.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/application_gtk.h"
#include "platform/numbers.h"
#include "platform/window_manager_gtk.h"
#include "ui/accessible_name.h"
#include "ui/custom_width_dialog.h"
#include "ui/style.h"
#include "ui/window_keys.h"

namespace vidrelle {

namespace {

// The window's place and size when it is not maximised.
constexpr int kNormalLeft = 193;
constexpr int kNormalTop = 84;
constexpr int kNormalWidth = 760;
constexpr int kNormalHeight = 633;

// The view refuses every download: the program writes only the pictures the
// user names. The user is told rather than left with a link that does nothing.
std::string DownloadRefusedText(const std::string& address) {
  return "这个地址给出的是要下载的文件，本程序不下载文件：\n" + address;
}

}  // namespace

MainWindow::MainWindow(browser::Browser& browser, Gtk::Widget& browser_widget)
    : browser_(browser),
      browser_widget_(browser_widget),
      progress_(*this),
      commands_(browser, *this, dialogs_),
      centre_line_("屏幕  |  中线") {
  InstallStyle("main-window.css");
  set_icon_name("vidrelle");
  set_default_size(kNormalWidth, kNormalHeight);
  move(kNormalLeft, kNormalTop);
  top_bands_.pack_start(tool_bar_, Gtk::PACK_SHRINK);
  content_.pack_start(top_bands_, Gtk::PACK_SHRINK);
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
  ConnectKeys();

  browser_.OnLoadingChange = [this](browser::LoadState state) {
    Application::Guard([&] { OnLoadingChange(state); });
  };
  browser_.OnHistoryChange = [this](browser::HistoryState state) {
    Application::Guard([&] { OnHistoryChange(state); });
  };
  browser_.OnPageAnswering = [this](bool answering) {
    Application::Guard([&] { OnPageAnswering(answering); });
  };
  browser_.OnDownloadRefused = [this](const std::string& address) {
    Application::Start(AppDialogs().ShowMessage(this, DownloadRefusedText(address)));
  };
  Application::Guard([this] { Start(); });
}

MainWindow::~MainWindow() {
  commands_.DropRunning();
  browser_.OnHistoryChange = nullptr;
  browser_.OnPageAnswering = nullptr;
  browser_.OnDownloadRefused = nullptr;
  browser_.OnLoadingChange = nullptr;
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
  width_list_.set_size_request(88, -1);
  // Dropped below the list, whole, rather than over the chosen entry, which
  // leaves scroll arrows and a blank area when it is one of the last.
  width_list_.set_wrap_width(1);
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
  screen_overlay_.add(screen_row_);
  screen_overlay_.add_overlay(saved_bar_);
  content_.pack_start(screen_overlay_, Gtk::PACK_EXPAND_WIDGET);
}

void MainWindow::BuildStatusBar() {
  status_bar_.set_name("status-bar");
  status_bar_.set_margin_top(0);
  status_bar_.set_margin_bottom(0);
  content_.pack_start(status_bar_, Gtk::PACK_SHRINK);
}

void MainWindow::ConnectHandlers() {
  go_button_.signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnGo));
  tool_bar_.back_button().signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnBack));
  tool_bar_.forward_button().signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnForward));
  tool_bar_.refresh_button().signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnRefresh));
  tool_bar_.home_button().signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnHome));
  tool_bar_.about_button().signal_clicked().connect(sigc::mem_fun(*this, &MainWindow::OnAbout));
  tool_bar_.picture_button().signal_clicked().connect(
      sigc::mem_fun(*this, &MainWindow::OnSavePicture));
  tool_bar_.set_start_page_item().signal_activate().connect(
      sigc::mem_fun(*this, &MainWindow::OnSetStartPage));
  width_list_.OnChosen([this] { OnWidthChosen(); });
  // Whatever the user does after a failed close makes the next close save again.
  any_press_ = Gtk::GestureMultiPress::create(*this);
  any_press_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  any_press_->signal_pressed().connect([this](int, double, double) { close_failed_ = false; });
}

void MainWindow::ConnectKeys() {
  Gtk::Entry& address = *address_box_.get_entry();
  address.signal_icon_release().connect(
      [this](Gtk::EntryIconPosition position, const GdkEventButton*) {
        if (position == Gtk::ENTRY_ICON_SECONDARY) Application::Guard([this] { OnStop(); });
      });
  InstallBrowserKeys(*this, {address, tool_bar_.back_button(), tool_bar_.forward_button(),
                             tool_bar_.refresh_button(), tool_bar_.picture_button(),
                             [this] {
                               // The open address list takes Escape itself.
                               if (address_box_.popup_shown()) return false;
                               bool stopped = false;
                               Application::Guard([&] { stopped = OnStop(); });
                               return stopped;
                             },
                             [this] {
                               if (!commands_.saving()) CloseWindow();
                             }});
}

void MainWindow::Start() {
  set_title(kAppTitle);
  const int width_entry = commands_.ReadSettings();
  if (width_entry >= 0) width_list_.SelectQuietly(width_entry);
  const std::string list_note = commands_.OpenStartPage();
  const std::string width_text = width_list_.get_active_text();
  SetScreenWidth(ParseInt(width_text));
  SetWindowState(WindowState::Maximized);
  SetStatusText(WidthStatusText(width_text));
  if (!list_note.empty()) TellOnceShown(list_note);
}

// Told once the window is on the screen, over it.
void MainWindow::TellOnceShown(const std::string& note) {
  auto shown = std::make_shared<sigc::connection>();
  *shown = signal_map().connect([this, shown, note] {
    shown->disconnect();
    Glib::signal_idle().connect_once(sigc::track_obj(
        [this, note] { Application::Start(AppDialogs().ShowMessage(this, note)); }, *this));
  });
}

void MainWindow::SaveOnClose() { commands_.SaveSettings(width_list_.get_active_row_number()); }

bool MainWindow::on_delete_event(GdkEventAny*) {
  // During a save it only stops the capture, as Cancel does; the save closes
  // the window once the capture has ended.
  if (commands_.saving()) {
    commands_.CloseAfterSave();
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

void MainWindow::OnWidthChosen() {
  if (commands_.saving()) {
    // Only a program's own call gets here during a save: the list keeps its entry.
    width_list_.SelectQuietly(width_entry_at_save_);
    return;
  }
  commands_.ChooseWidth(width_list_.get_active_text());
}

void MainWindow::SetAddressText(const std::string& text) {
  address_box_.get_entry()->set_text(text);
}

void MainWindow::FocusAddress() { address_box_.get_entry()->grab_focus(); }

void MainWindow::SetAddressEntries(const std::vector<std::string>& texts) {
  address_box_.SetTexts(texts);
}

void MainWindow::ShowHistoryState(browser::HistoryState state) {
  tool_bar_.back_button().set_sensitive(state.can_go_back);
  tool_bar_.forward_button().set_sensitive(state.can_go_forward);
}

void MainWindow::ShowLoading(browser::LoadState state) {
  Gtk::Entry& address = *address_box_.get_entry();
  // The engine's first estimate is small: some of the bar shows from the start.
  address.set_progress_fraction(state.loading ? std::max(state.progress, 0.1) : 0.0);
  if (!state.loading) {
    address.unset_icon(Gtk::ENTRY_ICON_SECONDARY);
    return;
  }
  if (address.get_icon_name(Gtk::ENTRY_ICON_SECONDARY).empty()) {
    address.set_icon_from_icon_name("process-stop-symbolic", Gtk::ENTRY_ICON_SECONDARY);
    address.set_icon_tooltip_text("停止加载（Esc）", Gtk::ENTRY_ICON_SECONDARY);
  }
}

void MainWindow::ShowScreenWidth(int width, const std::string& width_text) {
  SetScreenWidth(width);
  SetWindowState(WindowState::Normal);
  SetWindowState(WindowState::Maximized);
  SetStatusText(WidthStatusText(width_text));
}

Task<std::optional<std::string>> MainWindow::AskCustomWidth() {
  if (width_dialog_ == nullptr) co_return std::nullopt;
  const int result = co_await AppDialogs().ShowModal(*width_dialog_);
  if (result != ModalWindow::kAccepted) co_return std::nullopt;
  co_return std::string(width_dialog_->width_field().get_text());
}

void MainWindow::ShowSaving(bool saving) {
  if (saving) width_entry_at_save_ = width_list_.get_active_row_number();
  // A tooltip left open would stay drawn over the tool bar under the dialog.
  if (Gtk::Widget* button = tool_bar_.picture_button().get_child()) {
    button->set_has_tooltip(!saving);
    if (saving) gtk_tooltip_trigger_tooltip_query(get_display()->gobj());
  }
  // Insensitive, a focused control loses the focus: it comes back afterwards.
  if (saving) focus_at_save_ = get_focus();
  for (Gtk::Widget* control : std::initializer_list<Gtk::Widget*>{
           &tool_bar_.home_button(), &tool_bar_.set_start_page_item(), &tool_bar_.refresh_button(),
           &tool_bar_.picture_button(), &tool_bar_.about_button(), &address_box_, &go_button_,
           &width_list_, &browser_panel_}) {
    control->set_sensitive(!saving);
  }
  if (saving) {
    tool_bar_.back_button().set_sensitive(false);
    tool_bar_.forward_button().set_sensitive(false);
  }
  if (!saving && focus_at_save_ && !get_focus() && focus_at_save_->is_sensitive()) {
    focus_at_save_->grab_focus();
  }
}

void MainWindow::ShowBusy(bool busy) {
  if (busy) {
    busy_window_ = get_window();
    if (busy_window_) busy_window_->set_cursor(Gdk::Cursor::create(get_display(), "wait"));
  } else if (busy_window_) {
    busy_window_->set_cursor();
    busy_window_.reset();
  }
}

}  // namespace vidrelle
