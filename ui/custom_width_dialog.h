// The custom width dialog.
#pragma once

#include <gtkmm.h>

#include "platform/dialogs_gtk.h"

namespace vidrelle {

class CustomWidthDialog : public ModalWindow {
 public:
  // `owner` is the main window, over which the first showing is centred.
  explicit CustomWidthDialog(Gtk::Window& owner);
  ~CustomWidthDialog() override;

  // Lets only the digits and backspace through; anything else becomes 0.
  static void FilterWidthKey(char32_t& key);

  // The controls, for tests and the main window.
  Gtk::Entry& width_field() { return width_field_; }
  Gtk::Button& ok_button() { return ok_button_; }
  Gtk::Button& cancel_button() { return cancel_button_; }

 protected:
  void BeforeShow() override;
  void on_realize() override;
  void on_hide() override;
  void on_map() override;
  // Return confirms and Escape cancels, wherever the focus is.
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  bool OnWidthFieldKey(GdkEventKey* event);

  // The controls.
  Gtk::Label prompt_;
  Gtk::Entry width_field_;  // digits only
  Gtk::Button cancel_button_;
  Gtk::Button ok_button_;

  Gtk::Window& owner_;
  Gtk::Fixed layout_;
  bool shown_before_ = false;
  int last_x_ = 0;
  int last_y_ = 0;
};

// The character a key press types, as the width field's filter takes it
// (Ctrl+letter gives a control character); 0 for keys that type nothing.
char32_t TypedCharacter(const GdkEventKey& event);

}  // namespace vidrelle
