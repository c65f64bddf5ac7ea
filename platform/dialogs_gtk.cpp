#include "platform/dialogs_gtk.h"

#include <coroutine>
#include <utility>

#include "platform/window_manager_gtk.h"

namespace vidrelle {

namespace {

// The answer a window gives once, for a task to wait on. The task goes on from
// the main loop once the window's signal has returned, ahead of any further
// input, so no window is destroyed inside its own signal. Dropped while it
// waits, it resumes nothing.
class AnswerWait {
 public:
  AnswerWait() = default;
  AnswerWait(const AnswerWait&) = delete;
  AnswerWait& operator=(const AnswerWait&) = delete;
  ~AnswerWait() {
    if (source_ != 0) g_source_remove(source_);
  }

  void Give(int answer) {
    if (given_) return;
    given_ = true;
    answer_ = answer;
    source_ = g_idle_add_full(G_PRIORITY_HIGH, Resume, this, nullptr);
  }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> task) noexcept { task_ = task; }
  int await_resume() const noexcept { return answer_; }

 private:
  static gboolean Resume(gpointer data) {
    auto* wait = static_cast<AnswerWait*>(data);
    wait->source_ = 0;
    if (wait->task_) std::exchange(wait->task_, {}).resume();
    return G_SOURCE_REMOVE;
  }

  std::coroutine_handle<> task_;
  guint source_ = 0;
  bool given_ = false;
  int answer_ = 0;
};

// Shows `dialog` and ends with its response. The close box and Escape give
// RESPONSE_DELETE_EVENT and leave the dialog to its owner, whose destroying it
// closes it, also when the task is dropped meanwhile.
Task<int> RunDialog(Gtk::Dialog& dialog, DialogClose* close) {
  AnswerWait answer;
  struct Connections {
    sigc::connection response, deleted;
    ~Connections() {
      response.disconnect();
      deleted.disconnect();
    }
  } connections{dialog.signal_response().connect([&answer, close](int response) {
                  if (close) close->Detach();  // answered: nothing left to close
                  answer.Give(response);
                }),
                dialog.signal_delete_event().connect([](GdkEventAny*) { return true; })};
  DialogCloseAttachment attached(close, [&dialog] { dialog.response(Gtk::RESPONSE_CANCEL); });
  dialog.show();
  dialog.present();
  co_return co_await answer;
}

// The program's title as the caption, for the eye and for a screen reader: a
// message dialog names itself after its kind ("Information") otherwise.
void SetCaption(Gtk::MessageDialog& dialog) {
  dialog.set_title(kAppTitle);
  dialog.get_accessible()->set_name(kAppTitle);
  OfferOnlyMoveAndClose(dialog);
}

void PlaceOver(Gtk::MessageDialog& dialog, Gtk::Window* owner) {
  if (owner != nullptr) dialog.set_transient_for(*owner);
  SetCaption(dialog);
  dialog.set_position(owner ? Gtk::WIN_POS_CENTER_ON_PARENT : Gtk::WIN_POS_CENTER);
}

Task<void> RunMessageDialog(Gtk::Window* owner, std::string text, Gtk::MessageType type) {
  Gtk::MessageDialog dialog(text, false, type, Gtk::BUTTONS_NONE, true);
  dialog.add_button("确定", Gtk::RESPONSE_OK);
  dialog.set_default_response(Gtk::RESPONSE_OK);
  PlaceOver(dialog, owner);
  co_await RunDialog(dialog, nullptr);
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

// The program's window that has the keyboard now, followed until it goes.
class ActiveWindow {
 public:
  ActiveWindow() {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item && !window_; item = item->next) {
      if (gtk_window_is_active(GTK_WINDOW(item->data))) window_ = GTK_WINDOW(item->data);
    }
    g_list_free(toplevels);
    if (window_) g_object_add_weak_pointer(G_OBJECT(window_), Slot());
  }
  ~ActiveWindow() {
    if (window_) g_object_remove_weak_pointer(G_OBJECT(window_), Slot());
  }
  ActiveWindow(const ActiveWindow&) = delete;
  ActiveWindow& operator=(const ActiveWindow&) = delete;

  // Gives it the keyboard again, and so its focus, when it is still shown.
  void Activate() {
    if (window_ && gtk_widget_get_visible(GTK_WIDGET(window_))) gtk_window_present(window_);
  }

 private:
  gpointer* Slot() { return reinterpret_cast<gpointer*>(&window_); }
  GtkWindow* window_ = nullptr;
};

class GtkDialogs : public Dialogs {
 public:
  Task<void> ShowMessage(Gtk::Window* owner, std::string text) override {
    return RunMessageDialog(owner, std::move(text), Gtk::MESSAGE_INFO);
  }

  Task<void> ShowErrorReport(std::string text) override {
    // Owned by no window, but modal: the other windows take no input meanwhile,
    // and the one that had the keyboard gets it back.
    ActiveWindow active;
    co_await RunMessageDialog(nullptr, std::move(text), Gtk::MESSAGE_ERROR);
    active.Activate();
  }

  Task<bool> Ask(Gtk::Window* owner, std::string text, std::string yes, std::string no,
                 DialogClose* close) override {
    Gtk::MessageDialog dialog(text, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
    dialog.add_button(no, Gtk::RESPONSE_CANCEL);
    dialog.add_button(yes, Gtk::RESPONSE_ACCEPT);
    dialog.set_default_response(Gtk::RESPONSE_CANCEL);
    PlaceOver(dialog, owner);
    co_return co_await RunDialog(dialog, close) == Gtk::RESPONSE_ACCEPT;
  }

  Task<int> ShowModal(ModalWindow& window) override { return window.ShowModal(); }

  Task<std::optional<PictureName>> RunSaveDialog(Gtk::Window* owner,
                                                 std::vector<std::string> patterns,
                                                 PictureName start) override {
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
    if (start.filter_index >= 1 && start.filter_index <= int(filters.size())) {
      dialog.set_filter(filters[start.filter_index - 1]);
    }
    const std::string& file_name = start.file_name;
    if (!file_name.empty()) {
      if (Glib::path_is_absolute(file_name)) {
        dialog.set_current_folder(Glib::path_get_dirname(file_name));
        dialog.set_current_name(Glib::path_get_basename(file_name));
      } else {
        dialog.set_current_name(file_name);
      }
    }
    dialog.signal_realize().connect([&dialog, owner] { PlaceOnMonitor(dialog, owner); });
    dialog.signal_map().connect([&dialog, owner] { PlaceOnMonitor(dialog, owner); });
    const int response = co_await RunDialog(dialog, nullptr);
    if (response != Gtk::RESPONSE_OK) co_return std::nullopt;
    std::string chosen = dialog.get_filename();
    if (chosen.empty()) co_return std::nullopt;
    int index = 1;
    auto selected = dialog.get_filter();
    for (size_t i = 0; i < filters.size(); ++i) {
      if (filters[i] == selected) index = int(i) + 1;
    }
    // The type entry follows the typed extension, so the file is what its name says
    // and stays in the list under its own pattern.
    const PictureName matched = MatchNameAndType(chosen, patterns, index);
    if (matched.filter_index != index) dialog.set_filter(filters[matched.filter_index - 1]);
    co_return matched;
  }
};

Dialogs* g_dialogs = nullptr;

}  // namespace

Dialogs& ToolkitDialogs() {
  static GtkDialogs dialogs;
  return dialogs;
}

Dialogs& AppDialogs() { return g_dialogs ? *g_dialogs : ToolkitDialogs(); }

void SetAppDialogs(Dialogs* dialogs) { g_dialogs = dialogs; }

ModalWindow::ModalWindow() { set_modal(true); }

Task<int> ModalWindow::ShowModal() {
  AnswerWait answer;
  struct Showing {
    ModalWindow& window;
    sigc::connection given;
    // Dropped while shown: the window goes, unless it has gone itself.
    ~Showing() {
      if (!given.connected()) return;
      given.disconnect();
      window.hide();
    }
  } showing{*this, result_given_.connect([&answer](int result) { answer.Give(result); })};
  BeforeShow();
  show();
  present();
  co_return co_await answer;
}

void ModalWindow::SetModalResult(int result) {
  hide();
  result_given_.emit(result);
}

bool ModalWindow::on_delete_event(GdkEventAny*) {
  SetModalResult(kCancelled);
  return true;  // hidden, never destroyed
}

}  // namespace vidrelle
