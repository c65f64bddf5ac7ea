// The name a screen reader reads for a control.
#pragma once

#include <gtkmm/widget.h>

#include <string>

namespace vidrelle {

inline void SetAccessibleName(Gtk::Widget& widget, const std::string& name) {
  if (auto accessible = widget.get_accessible()) accessible->set_name(name);
}

}  // namespace vidrelle
