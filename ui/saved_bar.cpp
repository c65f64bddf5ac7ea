/*
 * Runs the notice: Show keeps the path for the buttons, puts up the text and starts the timer that
 * hides the bar again. A button's response goes to Open, which turns the picture's path or its
 * folder into a URI for the launcher and reports a Glib::Error in a message dialog.
 */
#include "ui/saved_bar.h"

#include "platform/application_gtk.h"
#include "platform/dialogs_gtk.h"
#include "platform/display_text.h"

namespace vidrelle {

namespace {

void ShowUri(Gtk::Window* window, const std::string& uri) {
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(window ? window->gobj() : nullptr, uri.c_str(), GDK_CURRENT_TIME,
                              &error)) {
    // Takes over the GError and rethrows it as a Glib::Error, which Open catches.
    Glib::Error::throw_exception(error);
  }
}

}  // namespace

SavedBar::SavedBar() : launcher_(ShowUri) {
  set_name("saved-bar");
  set_message_type(Gtk::MESSAGE_INFO);
  set_show_close_button(true);
  set_halign(Gtk::ALIGN_START);
  set_valign(Gtk::ALIGN_END);
  set_margin_start(8);
  set_margin_bottom(24);  // clear of the centre line
  text_.set_xalign(0.0f);
  text_.set_selectable(true);
  text_.set_can_focus(false);
  open_button_.set_label("打开");
  open_folder_button_.set_label("打开所在文件夹");
  auto* area = dynamic_cast<Gtk::Container*>(get_content_area());
  area->add(text_);
  add_action_widget(open_button_, 1);
  add_action_widget(open_folder_button_, 2);
  // Shown one by one here, since the window's show_all skips the bar with all its contents.
  show_all_children();
  // Hidden until a save has written something; the window's show_all leaves it so.
  set_no_show_all(true);
  // The close button's response is neither 1 nor 2, so it only dismisses.
  signal_response().connect([this](int response) {
    if (response == 1) Open(path_);
    if (response == 2) Open(Glib::path_get_dirname(path_));
    Dismiss();
  });
}

void SavedBar::Show(const std::string& path, const std::string& text) {
  path_ = path;
  text_.set_text(text);
  // Without this, a second save 9 s after the first would lose its notice after 1 s of the default
  // 10.
  hide_timer_.disconnect();
  hide_timer_ = Glib::signal_timeout().connect(
      [this] {
        hide();
        return false;
      },
      showing_ms_);
  show();
}

void SavedBar::Dismiss() {
  hide_timer_.disconnect();
  hide();
}

void SavedBar::Open(const std::string& file) {
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  try {
    launcher_(window, Glib::filename_to_uri(file));
  } catch (const Glib::Error& error) {
    Application::Start(
        AppDialogs().ShowMessage(window, "无法打开“" + DisplayText(file) + "”：" + error.what()));
  }
}

}  // namespace vidrelle
