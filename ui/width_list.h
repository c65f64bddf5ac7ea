// The width list: the simulated screen widths to choose from, the custom entry last.
#pragma once

#include <gtkmm.h>

#include <functional>

namespace vidrelle {

class WidthList : public Gtk::ComboBoxText {
 public:
  WidthList();

  // Runs `chosen` on every choice: a change of selection, and a choice of the
  // custom entry while it is already selected, which must open its dialog again.
  void OnChosen(std::function<void()> chosen);
  // Selects entry `index` without running the handler.
  void SelectQuietly(int index);

 private:
  void WatchPopupChoices();

  std::function<void()> chosen_;
  sigc::connection changed_;
  int selected_at_popup_ = -1;  // the selection when the popup opened
};

}  // namespace vidrelle
