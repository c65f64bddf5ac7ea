// The custom width dialog.
#pragma once

#include <gtkmm.h>

#include "platform/dialogs_gtk.h"

namespace vidrelle {

class TForm3 : public ModalWindow {
 public:
  // `owner` is the main window, over which the first showing is centred.
  explicit TForm3(Gtk::Window& owner);
  ~TForm3() override;

  void FormCreate();
  // Lets only the digits and backspace through; anything else becomes 0.
  static void Edit1KeyPress(char32_t& key);

  // The controls, for tests and the main window.
  Gtk::Entry& width_field() { return Edit1; }
  Gtk::Button& ok_button() { return Button1; }
  Gtk::Button& cancel_button() { return Button2; }

 protected:
  void BeforeShow() override;
  void on_realize() override;
  void on_hide() override;

 private:
  bool OnEditKey(GdkEventKey* event);

  // The controls, under their designer names.
  Gtk::Label Label1;    // "Enter the screen width:" caption
  Gtk::Entry Edit1;     // Width, digits only
  Gtk::Button Button2;  // Cancel
  Gtk::Button Button1;  // OK

  Gtk::Window& owner_;
  Gtk::Fixed layout_;
  bool shown_before_ = false;
  int last_x_ = 0;
  int last_y_ = 0;
};

// The character a key press types, as a Windows edit control would receive it
// (Ctrl+letter gives a control character); 0 for keys that type nothing.
char32_t TypedCharacter(const GdkEventKey& event);

}  // namespace vidrelle
