#include "platform/dialogs_gtk.h"

#include "platform/picture_names.h"
#include "platform/window_manager_gtk.h"

namespace vidrelle {

namespace {

// The program's title as the caption, for the eye and for a screen reader: a
// message dialog names itself after its kind ("Information") otherwise.
void SetCaption(Gtk::MessageDialog& dialog) {
  dialog.set_title(kAppTitle);
  dialog.get_accessible()->set_name(kAppTitle);
  OfferOnlyMoveAndClose(dialog);
}

void RunMessageDialog(Gtk::Window* owner, const std::string& text, Gtk::MessageType type) {
  Gtk::MessageDialog dialog(text, false, type, Gtk::BUTTONS_NONE, true);
  dialog.add_button("确定", Gtk::RESPONSE_OK);
  dialog.set_default_response(Gtk::RESPONSE_OK);
  if (owner != nullptr) dialog.set_transient_for(*owner);
  SetCaption(dialog);
  dialog.set_position(owner ? Gtk::WIN_POS_CENTER_ON_PARENT : Gtk::WIN_POS_CENTER);
  dialog.run();
}

// Centred horizontally on the monitor of `owner`, a third of the free height above.
void PlaceOnMonitor(Gtk::Window& dialog, Gtk::Window* owner) {
  Glib::RefPtr<Gdk::Monitor> monitor = MonitorOf(owner);
  if (!monitor) return;
  Gdk::Rectangle area;
  monitor->get_geometry(area);
  int width = 0, height = 0;
  dialog.get_size(width, height);
  dialog.move(area.get_x() + (area.get_width() - width) / 2,
              area.get_y() + (area.get_height() - height) / 3);
}

class GtkDialogs : public Dialogs {
 public:
  void ShowMessage(Gtk::Window* owner, const std::string& text) override {
    RunMessageDialog(owner, text, Gtk::MESSAGE_INFO);
  }

  void ShowErrorReport(const std::string& text) override {
    // Owned by no window, but modal: the other windows take no input meanwhile
    // and get their focus back when it closes.
    RunMessageDialog(nullptr, text, Gtk::MESSAGE_ERROR);
  }

  bool Ask(Gtk::Window* owner, const std::string& text, const std::string& yes,
           const std::string& no, const std::function<bool()>& still_open) override {
    Gtk::MessageDialog dialog(text, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
    dialog.add_button(no, Gtk::RESPONSE_CANCEL);
    dialog.add_button(yes, Gtk::RESPONSE_ACCEPT);
    dialog.set_default_response(Gtk::RESPONSE_CANCEL);
    if (owner != nullptr) dialog.set_transient_for(*owner);
    SetCaption(dialog);
    dialog.set_position(owner ? Gtk::WIN_POS_CENTER_ON_PARENT : Gtk::WIN_POS_CENTER);
    sigc::connection watch = Glib::signal_timeout().connect(
        [&] {
          if (!still_open()) dialog.response(Gtk::RESPONSE_CANCEL);
          return true;
        },
        250);
    const int response = dialog.run();
    watch.disconnect();
    return response == Gtk::RESPONSE_ACCEPT;
  }

  int ShowModal(ModalWindow& window) override { return window.ShowModalLoop(); }

  bool RunSaveDialog(Gtk::Window* owner, const std::vector<std::string>& patterns,
                     std::string& file_name, int& filter_index) override {
    Gtk::FileChooserDialog dialog("保存为图片", Gtk::FILE_CHOOSER_ACTION_SAVE);
    if (owner != nullptr) dialog.set_transient_for(*owner);
    dialog.set_modal(true);
    dialog.set_do_overwrite_confirmation(false);
    dialog.add_button("取消", Gtk::RESPONSE_CANCEL);
    dialog.add_button("保存", Gtk::RESPONSE_OK);
    dialog.set_default_response(Gtk::RESPONSE_OK);
    std::vector<Glib::RefPtr<Gtk::FileFilter>> filters;
    for (const auto& pattern : patterns) {
      auto filter = Gtk::FileFilter::create();
      filter->set_name(pattern);
      filter->add_pattern(pattern);
      dialog.add_filter(filter);
      filters.push_back(filter);
    }
    if (filter_index >= 1 && filter_index <= int(filters.size())) {
      dialog.set_filter(filters[filter_index - 1]);
    }
    if (!file_name.empty()) {
      if (Glib::path_is_absolute(file_name)) {
        dialog.set_current_folder(Glib::path_get_dirname(file_name));
        dialog.set_current_name(Glib::path_get_basename(file_name));
      } else {
        dialog.set_current_name(file_name);
      }
    }
    dialog.signal_realize().connect([&] { PlaceOnMonitor(dialog, owner); });
    dialog.signal_map().connect([&] { PlaceOnMonitor(dialog, owner); });
    if (dialog.run() != Gtk::RESPONSE_OK) return false;
    std::string chosen = dialog.get_filename();
    if (chosen.empty()) return false;
    int index = 1;
    auto selected = dialog.get_filter();
    for (size_t i = 0; i < filters.size(); ++i) {
      if (filters[i] == selected) index = int(i) + 1;
    }
    // The type entry follows the typed extension, so the file is what its name says
    // and stays in the list under its own pattern.
    const PictureName matched = MatchNameAndType(chosen, patterns, index);
    if (matched.filter_index != index) dialog.set_filter(filters[matched.filter_index - 1]);
    file_name = matched.file_name;
    filter_index = matched.filter_index;
    return true;
  }
};

GtkDialogs& RealDialogs() {
  static GtkDialogs dialogs;
  return dialogs;
}

Dialogs* g_dialogs = nullptr;

}  // namespace

Dialogs& AppDialogs() { return g_dialogs ? *g_dialogs : RealDialogs(); }

void SetAppDialogs(Dialogs* dialogs) { g_dialogs = dialogs; }

ModalWindow::ModalWindow() { set_modal(true); }

int ModalWindow::ShowModalLoop() {
  modal_result_ = kStillOpen;
  BeforeShow();
  loop_ = Glib::MainLoop::create(false);
  show();
  present();
  if (modal_result_ == kStillOpen) loop_->run();
  loop_.reset();
  hide();
  return modal_result_;
}

void ModalWindow::SetModalResult(int result) {
  modal_result_ = result;
  if (loop_ && loop_->is_running()) loop_->quit();
}

bool ModalWindow::on_delete_event(GdkEventAny*) {
  SetModalResult(kCancelled);
  return true;  // hidden by ShowModalLoop, never destroyed
}

}  // namespace vidrelle
