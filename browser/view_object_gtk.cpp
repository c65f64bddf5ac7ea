#include <memory>
#include <utility>
#include <vector>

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

Tile WebKitPageView::Draw(int width, int height) {
  const int frame = WebKitBrowser::kFrameWidth;
  const Tile nothing(width, height, frame, 0xFFFFFF);
  if (width <= 0 || height <= 0) return nothing;
  SurfacePtr snapshot;
  try {
    snapshot = page_.Host()->calls().Snapshot();
  } catch (const BrowserError&) {
    return nothing;
  }
  if (cairo_surface_status(snapshot.get()) != CAIRO_STATUS_SUCCESS) return nothing;
  double scale_x = 1;
  double scale_y = 1;
  cairo_surface_get_device_scale(snapshot.get(), &scale_x, &scale_y);
  const cairo_format_t format = cairo_image_surface_get_format(snapshot.get());
  if (scale_x == 1 && scale_y == 1 &&
      (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
    // The engine's pixels are the tile's inside as they are: they are copied
    // once, by the paste.
    cairo_surface_flush(snapshot.get());
    Tile::Pixels pixels;
    pixels.data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(snapshot.get()));
    pixels.x = frame;
    pixels.y = frame;
    pixels.width = cairo_image_surface_get_width(snapshot.get());
    pixels.height = cairo_image_surface_get_height(snapshot.get());
    pixels.stride = size_t(cairo_image_surface_get_stride(snapshot.get())) / 4;
    if (!pixels.data) return nothing;
    pixels.owner = std::shared_ptr<const void>(snapshot.release(), cairo_surface_destroy);
    return Tile(width, height, frame, WebKitBrowser::kFrameColor, std::move(pixels));
  }

  // Pixels of another density than the view's are scaled to view pixels,
  // where the capture places its tiles.
  std::vector<uint32_t> scaled(size_t(width) * size_t(height), 0x00FFFFFFu);
  SurfacePtr target(
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(scaled.data()),
                                          CAIRO_FORMAT_RGB24, width, height, width * 4));
  if (cairo_surface_status(target.get()) != CAIRO_STATUS_SUCCESS) return nothing;
  CairoPtr cr(cairo_create(target.get()));
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  SetFrameColour(cr.get());
  cairo_set_line_width(cr.get(), frame);
  cairo_rectangle(cr.get(), frame / 2.0, frame / 2.0, width - frame, height - frame);
  cairo_stroke(cr.get());
  cairo_set_source_surface(cr.get(), snapshot.get(), frame, frame);
  cairo_rectangle(cr.get(), frame, frame, cairo_image_surface_get_width(snapshot.get()) / scale_x,
                  cairo_image_surface_get_height(snapshot.get()) / scale_y);
  cairo_fill(cr.get());
  cr.reset();
  target.reset();
  return Tile(width, height, frame, std::move(scaled));
}

}  // namespace vidrelle::browser
