#include <algorithm>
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
  SurfacePtr target(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(tile.data()), CAIRO_FORMAT_RGB24, tile.width(),
      tile.height(), tile.stride()));
  if (cairo_surface_status(target.get()) != CAIRO_STATUS_SUCCESS) return;
  CairoPtr cr(cairo_create(target.get()));
  cairo_rectangle(cr.get(), 0, 0, right, bottom);
  cairo_clip(cr.get());
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);

  const double border = WebKitBrowser::kFrameWidth;
  SetFrameColour(cr.get());
  cairo_set_line_width(cr.get(), border);
  cairo_rectangle(cr.get(), border / 2, border / 2, frame_width - border, frame_height - border);
  cairo_stroke(cr.get());

  // A snapshot of a scaled view has a device scale; cairo maps it to view pixels.
  double scale_x = 1;
  double scale_y = 1;
  cairo_surface_get_device_scale(snapshot.get(), &scale_x, &scale_y);
  int width = cairo_image_surface_get_width(snapshot.get());
  int height = cairo_image_surface_get_height(snapshot.get());
  cairo_set_source_surface(cr.get(), snapshot.get(), border, border);
  cairo_rectangle(cr.get(), border, border, width / scale_x, height / scale_y);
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
