// The main window's tool bar in its sunken frame: Forward before Back, Home
// with the set-start-page menu on its arrow, Refresh, the picture button and
// About, each with its caption under its picture.
#pragma once

#include <gtkmm.h>

namespace vidrelle {

class ToolBar : public Gtk::Frame {
 public:
  ToolBar();

  Gtk::Toolbar& bar() { return bar_; }
  Gtk::ToolButton& forward_button() { return forward_button_; }
  Gtk::ToolButton& back_button() { return back_button_; }
  Gtk::MenuToolButton& home_button() { return home_button_; }
  Gtk::ToolButton& refresh_button() { return refresh_button_; }
  Gtk::ToolButton& picture_button() { return picture_button_; }
  Gtk::ToolButton& about_button() { return about_button_; }
  Gtk::MenuItem& set_start_page_item() { return set_start_page_item_; }

 private:
  Gtk::Toolbar bar_;
  Gtk::ToolButton forward_button_;
  Gtk::ToolButton back_button_;
  Gtk::MenuToolButton home_button_;  // with the set-start-page menu
  Gtk::ToolButton refresh_button_;
  Gtk::ToolButton picture_button_;
  Gtk::ToolButton about_button_;  // opens the product page
  Gtk::SeparatorToolItem after_back_separator_;
  Gtk::SeparatorToolItem after_home_separator_;
  Gtk::SeparatorToolItem after_refresh_separator_;
  Gtk::SeparatorToolItem after_picture_separator_;
  Gtk::Menu home_menu_;
  Gtk::MenuItem set_start_page_item_;
};

}  // namespace vidrelle
