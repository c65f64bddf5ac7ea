#include "ui/capture_progress.h"

#include <algorithm>
#include <string>

#include "platform/application_gtk.h"

namespace vidrelle {

CaptureProgress::CaptureProgress(Gtk::Window& owner) {
  set_title(kAppTitle);
  set_transient_for(owner);
  set_modal(true);
  group_->add_window(*this);
  set_resizable(false);
  set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
  set_skip_taskbar_hint(true);
  set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
  set_border_width(12);
  message_.set_xalign(0.0f);
  bar_.set_size_request(280, -1);
  cancel_button_.set_label("取消");
  cancel_button_.signal_clicked().connect([this] { Cancel(); });
  buttons_.set_layout(Gtk::BUTTONBOX_END);
  buttons_.pack_start(cancel_button_);
  box_.set_spacing(8);
  box_.pack_start(message_, Gtk::PACK_SHRINK);
  box_.pack_start(bar_, Gtk::PACK_SHRINK);
  box_.pack_start(buttons_, Gtk::PACK_SHRINK);
  add(box_);
  show_all_children();
}

void CaptureProgress::Start(browser::StopRequest& stop) {
  stop_ = &stop;
  started_ = std::chrono::steady_clock::now();
  cancelled_ = false;
  message_.set_text("正在生成整页图片……");
  bar_.set_fraction(0);
  // The timer fires while the capture waits for the page too: a page that
  // takes long to prepare, or does not answer, shows the window before the first pass.
  show_timer_.disconnect();
  show_timer_ = Glib::signal_timeout().connect(
      [this] {
        ShowNow();
        return false;
      },
      unsigned(std::max<int64_t>(delay.count(), 0)));
}

void CaptureProgress::ShowNow() {
  show_timer_.disconnect();
  if (get_visible()) return;
  show();
  present();
}

// Read by the next pass; a call into a page that no longer answers ends at once.
void CaptureProgress::Cancel() {
  cancelled_ = true;
  if (stop_) stop_->RequestStop();
}

bool CaptureProgress::Pass(int64_t done, int64_t most) {
  if (cancelled_) return false;
  if (!get_visible()) {
    if (std::chrono::steady_clock::now() - started_ < delay) return true;
    ShowNow();
  }
  std::string text = "正在生成整页图片：已完成 " + std::to_string(done) + " 遍";
  if (most > 0) {
    text += "，最多 " + std::to_string(most) + " 遍";
    bar_.set_fraction(double(done) / double(most));
  }
  message_.set_text(text + "。");
  return true;
}

void CaptureProgress::Finish() {
  show_timer_.disconnect();
  stop_ = nullptr;
  hide();
}

bool CaptureProgress::on_key_press_event(GdkEventKey* event) {
  if (event->keyval == GDK_KEY_Escape) {
    Cancel();
    return true;
  }
  return Gtk::Window::on_key_press_event(event);
}

bool CaptureProgress::on_delete_event(GdkEventAny*) {
  Cancel();
  return true;  // hidden when the capture has stopped
}

}  // namespace vidrelle
