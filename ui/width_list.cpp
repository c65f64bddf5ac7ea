#include "ui/width_list.h"

#include <utility>

#include "platform/width_presets.h"

namespace vidrelle {

WidthList::WidthList() {
  for (const auto& entry : kWidthPresets) append(entry);
  set_active(0);
}

void WidthList::OnChosen(std::function<void()> chosen) {
  chosen_ = std::move(chosen);
  changed_ = signal_changed().connect([this] { chosen_(); });
  WatchPopupChoices();
}

void WidthList::SelectQuietly(int index) {
  changed_.block();
  set_active(index);
  changed_.unblock();
}

// GTK tells only a change of selection, so the entries of the popup menu are
// watched too: a choice of the custom entry that was already selected runs the
// handler.
void WidthList::WatchPopupChoices() {
  AtkObject* popup = gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(gobj()));
  GtkWidget* menu = popup && GTK_IS_ACCESSIBLE(popup)
                        ? gtk_accessible_get_widget(GTK_ACCESSIBLE(popup))
                        : nullptr;
  if (!menu || !GTK_IS_MENU(menu)) return;
  property_popup_shown().signal_changed().connect([this] {
    if (property_popup_shown()) selected_at_popup_ = get_active_row_number();
  });
  int index = 0;
  for (Gtk::Widget* child : Glib::wrap(GTK_MENU(menu))->get_children()) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(child);
    if (!item) continue;
    // Runs after the list has taken the choice, and its change handler with it.
    item->signal_activate().connect([this, index] {
      if (index == selected_at_popup_ && size_t(index) < kWidthPresets.size() &&
          kWidthPresets[index] == kCustomWidthEntry) {
        chosen_();
      }
    });
    ++index;
  }
}

}  // namespace vidrelle
