// The address box: an entry with a drop-down list of remembered addresses. The
// list drops down as a scrolled list of fixed-height rows, which opens at once
// however many thousands of entries it holds; a menu would make one item each.
#pragma once

#include <gtkmm.h>

#include <string>
#include <vector>

namespace vidrelle {

class AddressBox : public Gtk::Box {
 public:
  AddressBox();

  Gtk::Entry* get_entry() { return &entry_; }
  std::string get_entry_text() const { return entry_.get_text(); }
  // One text column; the first row is the first entry.
  Glib::RefPtr<Gtk::ListStore> get_model() const { return store_; }
  // Replaces the list at once with these texts, which must be UTF-8.
  void SetTexts(const std::vector<std::string>& texts);
  void prepend(const std::string& text);
  // Puts the text of that row into the entry, as choosing it from the list does.
  void set_active(int row);
  void popup();
  void popdown();
  bool popup_shown() const { return popover_.get_visible(); }
  Gtk::ToggleButton& arrow_button() { return button_; }
  // The text a row shows: long entries are shortened there, never in the entry.
  std::string shown_text(int row);

 private:
  static void SetCellText(GtkTreeViewColumn* column, GtkCellRenderer* cell, GtkTreeModel* model,
                          GtkTreeIter* row, gpointer);

  struct Columns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::ustring> text;
    Columns() { add(text); }
  } columns_;
  Glib::RefPtr<Gtk::ListStore> store_;
  Gtk::Entry entry_;
  Gtk::ToggleButton button_;
  Gtk::Arrow arrow_{Gtk::ARROW_DOWN, Gtk::SHADOW_NONE};
  Gtk::Popover popover_;
  Gtk::ScrolledWindow scroller_;
  Gtk::TreeView view_;
  Gtk::TreeViewColumn column_;
  Gtk::CellRendererText cell_;
};

}  // namespace vidrelle
