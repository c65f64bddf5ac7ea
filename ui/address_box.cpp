#include "ui/address_box.h"

#include <algorithm>

namespace vidrelle {

namespace {

constexpr int kVisibleRows = 16;
}  // namespace

AddressBox::AddressBox() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
  store_ = Gtk::ListStore::create(columns_);
  get_style_context()->add_class("linked");
  button_.add(arrow_);
  button_.set_focus_on_click(false);
  button_.set_tooltip_text("历史地址");
  if (auto accessible = button_.get_accessible()) accessible->set_name("历史地址");
  pack_start(entry_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(button_, Gtk::PACK_SHRINK);

  column_.pack_start(cell_, true);
  column_.add_attribute(cell_.property_text(), columns_.text);
  column_.set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
  cell_.property_ellipsize() = Pango::ELLIPSIZE_END;
  view_.append_column(column_);
  view_.set_headers_visible(false);
  view_.set_fixed_height_mode(true);
  view_.set_enable_search(false);
  view_.set_activate_on_single_click(true);
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.add(view_);
  scroller_.show_all();
  popover_.add(scroller_);
  popover_.set_relative_to(*this);
  popover_.set_position(Gtk::POS_BOTTOM);

  // Pressed only while the list shows: with nothing to drop down, a click
  // shows nothing, as a combo box's arrow does, and leaves it up.
  button_.signal_toggled().connect([this] {
    if (button_.get_active() && !popover_.get_visible()) popup();
    if (button_.get_active() && !popover_.get_visible()) button_.set_active(false);
    if (!button_.get_active() && popover_.get_visible()) popdown();
  });
  popover_.signal_closed().connect([this] { button_.set_active(false); });
  view_.signal_row_activated().connect([this](const Gtk::TreePath& path, Gtk::TreeViewColumn*) {
    set_active(path.front());
    popdown();
    entry_.grab_focus();
  });
  // Alt+Down opens the list, as in any combo box.
  entry_.signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        if ((event->keyval == GDK_KEY_Down || event->keyval == GDK_KEY_KP_Down) &&
            (event->state & GDK_MOD1_MASK)) {
          popup();
          return true;
        }
        return false;
      },
      false);
}

void AddressBox::SetTexts(const std::vector<std::string>& texts) {
  // Filled while detached from the view and handed over at once: a row added
  // to a shown list costs an update (and a screen reader's notice) each.
  auto store = Gtk::ListStore::create(columns_);
  for (const auto& text : texts) {
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(store->gobj(), &iter, -1, 0, text.c_str(), -1);
  }
  store_ = store;
  // The view takes the list when it is first shown, not at start-up.
  if (popover_.get_visible()) {
    view_.set_model(store_);
  } else {
    view_.unset_model();
  }
}

void AddressBox::prepend(const std::string& text) { (*store_->prepend())[columns_.text] = text; }

void AddressBox::set_active(int row) {
  if (row < 0 || row >= int(store_->children().size())) return;
  const Glib::ustring text = store_->children()[row]->get_value(columns_.text);
  entry_.set_text(text);
  entry_.set_position(-1);
}

void AddressBox::popup() {
  if (store_->children().empty()) return;
  int minimum = 0, row_height = 0;
  cell_.get_preferred_height(view_, minimum, row_height);  // rows have one height
  const int rows = std::min<int>(kVisibleRows, store_->children().size());
  scroller_.set_size_request(std::max(get_allocated_width(), 100), rows * row_height + 4);
  if (view_.get_model() != store_) view_.set_model(store_);
  view_.get_selection()->unselect_all();
  popover_.popup();
  button_.set_active(true);
  view_.grab_focus();
}

void AddressBox::popdown() {
  popover_.popdown();
  button_.set_active(false);
}

}  // namespace vidrelle
