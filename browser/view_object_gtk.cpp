#include <algorithm>
#include <cmath>
#include <tuple>

#include "browser/page_document_gtk.h"
#include "browser/webkit_browser_gtk.h"

namespace vidrelle::browser {

WebKitPageView::WebKitPageView(PageHandle page)
    : page_(page), stage_([page](const ScriptCall& script, GVariant* arguments) {
        VariantPtr args(arguments ? g_variant_ref_sink(arguments) : nullptr);
        return page.Host()->calls().CallFunction(script, args ? g_variant_ref(args.get()) : nullptr,
                                                 CaptureStage::kCallLimitMs);
      }) {}

// A page that does not answer keeps the stage until it answers again; the
// stage's end then runs on its own.
void WebKitPageView::EndCapture() {
  try {
    stage_.End();
  } catch (const BrowserError& error) {
    if (error.kind() == BrowserError::Kind::NoAnswer) {
      page_.RunWhenAnswering(&CaptureStage::EndCall());
    }
    throw;
  }
}

void WebKitPageView::Draw(Tile& tile, int right, int bottom) {
  right = std::min(right, tile.width());
  bottom = std::min(bottom, tile.height());
  if (right <= 0 || bottom <= 0) return;
  SurfacePtr snapshot;
  int frame_width = 0;
  int frame_height = 0;
  try {
    auto host = page_.Host();
    snapshot = host->calls().Snapshot();
    std::tie(frame_width, frame_height) = host->FramedViewSize();
  } catch (const BrowserError&) {
    return;
  }
  if (cairo_surface_status(snapshot.get()) != CAIRO_STATUS_SUCCESS) return;
  if (frame_width <= 2 * WebKitBrowser::kFrameWidth) return;
  SurfacePtr target(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(tile.data()), CAIRO_FORMAT_RGB24, tile.width(),
      tile.height(), tile.stride()));
  if (cairo_surface_status(target.get()) != CAIRO_STATUS_SUCCESS) return;
  CairoPtr cr(cairo_create(target.get()));
  cairo_rectangle(cr.get(), 0, 0, right, bottom);
  cairo_clip(cr.get());
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);

  // The frame keeps its width in tile pixels; the view inside it takes the
  // tile's scale.
  const double border = WebKitBrowser::kFrameWidth;
  const int scale = tile.scale();
  const double framed_width = scale * (frame_width - 2 * border) + 2 * border;
  const double framed_height = scale * (frame_height - 2 * border) + 2 * border;
  SetFrameColour(cr.get());
  cairo_set_line_width(cr.get(), border);
  cairo_rectangle(cr.get(), border / 2, border / 2, framed_width - border, framed_height - border);
  cairo_stroke(cr.get());

  // A snapshot of a scaled view holds that many more pixels than the view,
  // with or without a device scale saying so. Cairo maps it to view pixels, and
  // those to the tile's: pixel for pixel when the scales agree.
  const int width = cairo_image_surface_get_width(snapshot.get());
  const int height = cairo_image_surface_get_height(snapshot.get());
  const double snapshot_scale = std::max(1.0, std::round(width / (frame_width - 2 * border)));
  cairo_surface_set_device_scale(snapshot.get(), snapshot_scale, snapshot_scale);
  cairo_translate(cr.get(), border, border);
  cairo_scale(cr.get(), scale, scale);
  cairo_set_source_surface(cr.get(), snapshot.get(), 0, 0);
  cairo_rectangle(cr.get(), 0, 0, width / snapshot_scale, height / snapshot_scale);
  cairo_fill(cr.get());
  cr.reset();
  cairo_surface_flush(target.get());
  target.reset();
  // Cairo fills the unused byte of RGB24 with ones; tiles keep it zero.
  for (int y = 0; y < bottom; ++y) {
    uint32_t* row = tile.data() + size_t(y) * tile.width();
    for (int x = 0; x < right; ++x) row[x] &= 0x00FFFFFFu;
  }
}

}  // namespace vidrelle::browser
