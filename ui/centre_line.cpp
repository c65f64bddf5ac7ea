/*
 * Paints its caption by hand and measures it afresh on each draw, so a resize leaves nothing
 * stale.
 */
#include "ui/centre_line.h"

namespace vidrelle {

CentreLineLabel::CentreLineLabel(const std::string& text) : text_(text) {
  set_size_request(-1, 16);
  // Screen readers cannot read painted text.
  if (auto accessible = get_accessible()) accessible->set_name(text);
}

bool CentreLineLabel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const int width = get_allocated_width();
  const int height = get_allocated_height();
  cr->set_source_rgb(0.0, 1.0, 1.0);  // aqua
  cr->paint();
  auto layout = create_pango_layout(text_);
  Pango::FontDescription font = get_style_context()->get_font();
  // An absolute size is in pixels, whatever the font resolution.
  font.set_absolute_size(13 * PANGO_SCALE);
  layout->set_font_description(font);
  int text_width = 0, text_height = 0;
  layout->get_pixel_size(text_width, text_height);
  cr->set_source_rgb(0.0, 0.0, 0.0);
  // Text wider than the strip overhangs both ends equally: 120 in 100 starts at -10.
  cr->move_to((width - text_width) / 2.0, (height - text_height) / 2.0);
  layout->show_in_cairo_context(cr);
  return true;
}

}  // namespace vidrelle
