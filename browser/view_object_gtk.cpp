#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "browser/page_document_gtk.h"
#include "browser/view_frame.h"

namespace vidrelle::browser {

namespace {

// The tile of a view of width x height, with its frame, from the engine's rendering.
Tile TileOf(SurfacePtr snapshot, int width, int height, int scale);

}  // namespace

WebKitPageView::WebKitPageView(PageHandle page)
    : page_(std::move(page)), stage_([this](const ScriptCall& script, GVariant* arguments) {
        return RunStage(script, VariantPtr(arguments ? g_variant_ref_sink(arguments) : nullptr));
      }) {}

Task<JSValuePtr> WebKitPageView::RunStage(const ScriptCall& script, VariantPtr arguments) {
  const std::shared_ptr<WebViewHost> host = page_.Host();
  co_return co_await host->calls().CallFunction(
      script, arguments ? g_variant_ref(arguments.get()) : nullptr, CaptureStage::kCallLimitMs);
}

Task<void> WebKitPageView::BeginCapture(std::string selector) {
  co_await stage_.Begin(std::move(selector));
}

// The scroll has put the stage in place already where the view has nothing to
// wait for: a call less at every place of the capture.
Task<void> WebKitPageView::SettleAfterScroll() {
  if (page_.Host()->TakeStageReady()) co_return;
  co_await stage_.Settle();
}

// A page that does not answer keeps the stage until it answers again; the
// stage's end then runs on its own.
Task<void> WebKitPageView::EndCapture() {
  try {
    co_await stage_.End();
  } catch (const BrowserError& error) {
    if (error.kind() == BrowserError::Kind::NoAnswer) {
      page_.RunWhenAnswering(&CaptureStage::EndCall());
    }
    throw;
  }
}

Task<Tile> WebKitPageView::Draw(int width, int height, int scale) {
  const int frame = kViewFrameWidth;
  scale = std::max(scale, 1);
  // The frame keeps its width in tile pixels; the view inside it takes the scale.
  const int tile_width = width <= 2 * frame ? width : (width - 2 * frame) * scale + 2 * frame;
  const int tile_height = height <= 2 * frame ? height : (height - 2 * frame) * scale + 2 * frame;
  const Tile nothing(tile_width, tile_height, frame, 0xFFFFFF);
  if (width <= 2 * frame || height <= 2 * frame) co_return nothing;
  SurfacePtr snapshot;
  try {
    const std::shared_ptr<WebViewHost> host = page_.Host();
    snapshot = co_await host->calls().Snapshot();
  } catch (const BrowserError&) {
    co_return nothing;
  }
  co_return TileOf(std::move(snapshot), width, height, scale);
}

namespace {

Tile TileOf(SurfacePtr snapshot, int width, int height, int scale) {
  const int frame = kViewFrameWidth;
  const int tile_width = width <= 2 * frame ? width : (width - 2 * frame) * scale + 2 * frame;
  const int tile_height = height <= 2 * frame ? height : (height - 2 * frame) * scale + 2 * frame;
  const Tile nothing(tile_width, tile_height, frame, 0xFFFFFF);
  if (cairo_surface_status(snapshot.get()) != CAIRO_STATUS_SUCCESS) return nothing;
  // A snapshot of a dense view holds that many more pixels than the view, with
  // or without a device scale saying so.
  const int snapshot_width = cairo_image_surface_get_width(snapshot.get());
  const int snapshot_height = cairo_image_surface_get_height(snapshot.get());
  const double snapshot_scale =
      std::max(1.0, std::round(double(snapshot_width) / (width - 2 * frame)));
  const cairo_format_t format = cairo_image_surface_get_format(snapshot.get());
  if (snapshot_scale == scale && (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
    // The engine's pixels are the tile's inside as they are: they are copied
    // once, by the paste.
    cairo_surface_flush(snapshot.get());
    Tile::Pixels pixels;
    pixels.data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(snapshot.get()));
    pixels.x = frame;
    pixels.y = frame;
    pixels.width = snapshot_width;
    pixels.height = snapshot_height;
    pixels.stride = size_t(cairo_image_surface_get_stride(snapshot.get())) / 4;
    pixels.premultiplied = format == CAIRO_FORMAT_ARGB32;
    if (!pixels.data) return nothing;
    pixels.owner = std::shared_ptr<const void>(snapshot.release(), cairo_surface_destroy);
    return Tile(tile_width, tile_height, frame, kViewFrameColor, std::move(pixels));
  }

  // Pixels of another density than the tile's are scaled to it.
  std::vector<uint32_t> scaled(size_t(tile_width) * size_t(tile_height), 0x00FFFFFFu);
  SurfacePtr target(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(scaled.data()), CAIRO_FORMAT_RGB24, tile_width, tile_height,
      tile_width * 4));
  if (cairo_surface_status(target.get()) != CAIRO_STATUS_SUCCESS) return nothing;
  CairoPtr cr(cairo_create(target.get()));
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  SetFrameColour(cr.get());
  cairo_set_line_width(cr.get(), frame);
  cairo_rectangle(cr.get(), frame / 2.0, frame / 2.0, tile_width - frame, tile_height - frame);
  cairo_stroke(cr.get());
  cairo_surface_set_device_scale(snapshot.get(), snapshot_scale, snapshot_scale);
  cairo_translate(cr.get(), frame, frame);
  cairo_scale(cr.get(), scale, scale);
  cairo_set_source_surface(cr.get(), snapshot.get(), 0, 0);
  cairo_rectangle(cr.get(), 0, 0, snapshot_width / snapshot_scale,
                  snapshot_height / snapshot_scale);
  cairo_fill(cr.get());
  cr.reset();
  target.reset();
  return Tile(tile_width, tile_height, frame, std::move(scaled));
}

}  // namespace

}  // namespace vidrelle::browser
