// The caption under the simulated screen that marks its middle.
#pragma once

#include <gtkmm.h>

#include <string>

namespace vidrelle {

// Draws the caption centred over whatever width it gets, so the bar marks the
// middle of the simulated screen even when the screen is narrow.
class CentreLineLabel : public Gtk::DrawingArea {
 public:
  explicit CentreLineLabel(const std::string& text);
  const std::string& text() const { return text_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::string text_;
};

}  // namespace vidrelle
