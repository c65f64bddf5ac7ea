// The notice of a finished save over the bottom of the simulated screen: what
// was written where, with buttons that open the picture or its folder in the
// desktop's default programs. It goes by itself after a while.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

namespace vidrelle {

class SavedBar : public Gtk::InfoBar {
 public:
  // Opens a file: URI for the window; throws Glib::Error when it cannot.
  using Launcher = std::function<void(Gtk::Window*, const std::string& uri)>;

  SavedBar();
  ~SavedBar() override { hide_timer_.disconnect(); }

  // Shows `text` about the picture at `path`; a later save replaces it.
  void Show(const std::string& path, const std::string& text);
  // Hides it at once, if it is shown.
  void Dismiss();

  // The desktop's launcher unless a test puts another in.
  void SetLauncher(Launcher launcher) { launcher_ = std::move(launcher); }
  void SetShowingTime(unsigned ms) { showing_ms_ = ms; }

  const Gtk::Label& text_label() const { return text_; }
  Gtk::Button& open_button() { return open_button_; }
  Gtk::Button& open_folder_button() { return open_folder_button_; }

 private:
  void Open(const std::string& file);

  Gtk::Label text_;
  Gtk::Button open_button_;
  Gtk::Button open_folder_button_;
  std::string path_;
  Launcher launcher_;
  unsigned showing_ms_ = 10000;
  sigc::connection hide_timer_;
};

}  // namespace vidrelle
