#include "ui/address_box.h"

#include <algorithm>

namespace vidrelle {

namespace {

constexpr int kVisibleRows = 16;
// Characters of an entry the list shows. Laying out a row costs time for every
// character it holds, so a very long entry would hold the list up for seconds.
constexpr int kShownCharacters = 200;

// The first kShownCharacters of UTF-8 `text`, with "…" when there is more.
std::string ShortenedForList(const char* text) {
  const char* end = text;
  for (int i = 0; i < kShownCharacters && *end != '\0'; ++i) end = g_utf8_next_char(end);
  std::string shown(text, size_t(end - text));
  if (*end != '\0') shown += "…";
  return shown;
}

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
  gtk_tree_view_column_set_cell_data_func(column_.gobj(), GTK_CELL_RENDERER(cell_.gobj()),
                                          &AddressBox::SetCellText, nullptr, nullptr);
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

void AddressBox::SetCellText(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model,
                             GtkTreeIter* row, gpointer) {
  gchar* text = nullptr;
  gtk_tree_model_get(model, row, 0, &text, -1);
  g_object_set(cell, "text", text ? ShortenedForList(text).c_str() : "", nullptr);
  g_free(text);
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

std::string AddressBox::shown_text(int row) {
  GtkTreeIter iter;
  if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_->gobj()), &iter, nullptr, row))
    return {};
  gtk_tree_view_column_cell_set_cell_data(column_.gobj(), GTK_TREE_MODEL(store_->gobj()), &iter,
                                          FALSE, FALSE);
  return cell_.property_text().get_value().raw();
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
