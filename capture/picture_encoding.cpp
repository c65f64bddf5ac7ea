/*
 * Encodes a picture on a worker thread that follows the capture down the page. BeforePaste starts
 * the worker at the first usable paste and raises final_rows_ under the mutex, while WaitForRows
 * holds the worker back until its next row is covered. Write releases the remaining rows, joins
 * the worker and only then reads bytes_ and error_. When streaming was dropped or never began, it
 * passes the finished image to WritePicture instead.
 */
#include "capture/picture_encoding.h"

#include <algorithm>

namespace vidrelle::capture {

PictureEncoding::PictureEncoding(const PictureFormat& format)
    : format_(format), encoder_(EncoderFor(format)) {}

PictureEncoding::~PictureEncoding() { Stop(); }

// Says so before the picture is made rather than after the whole capture.
void PictureEncoding::BeforeImage(int width, int height) {
  CheckFitsType(width, height, format_.type);
}

void PictureEncoding::BeforePaste(const PageImage& image, const browser::Tile& tile, int x, int y) {
  if (!encoder_ || given_up_ || image.width() == 0 || image.height() == 0) return;
  const bool spans_width = x <= 0 && int64_t(x) + tile.width() - tile.frame() >= image.width();
  const int top = std::clamp(y, 0, image.height());
  // A paste at y = 800 hands over rows 0 to 799, so a later one at y = 600 would change rows the
  // worker may have read.
  if (!spans_width || top < final_rows_ || (image_ && image_ != &image)) {
    GiveUp();
    return;
  }
  if (!worker_.joinable()) {
    image_ = &image;
    worker_ = std::thread(&PictureEncoding::Encode, this);
  }
  HandOver(top);
}

void PictureEncoding::Abandon() { Stop(); }

SavedPicture PictureEncoding::Write(std::unique_ptr<PageImage> image, const PictureTarget& target) {
  if (!image) throw std::invalid_argument("No picture to write");
  if (!streaming() || image.get() != image_) {
    Stop();
    return WritePicture(std::move(image), target, format_);
  }
  const SavedPicture saved{image->width(), image->height(), 0};
  HandOver(image->height());
  // The worker reads the image's rows, so it must end before the image is freed.
  worker_.join();
  image.reset();
  if (error_) std::rethrow_exception(error_);
  WriteWhole(bytes_, target);
  return {saved.width, saved.height, bytes_.size()};
}

bool PictureEncoding::WaitForRows(int end) {
  std::unique_lock<std::mutex> lock(mutex_);
  rows_changed_.wait(lock, [&] { return stop_ || final_rows_ >= end; });
  return !stop_;
}

// The encoder's thread.
void PictureEncoding::Encode() {
  try {
    bytes_ = encoder_(*image_, *this);
  } catch (...) {
    // An exception leaving the thread function would end the program, so it is kept for Write to
    // rethrow.
    error_ = std::current_exception();
  }
}

void PictureEncoding::HandOver(int rows) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    final_rows_ = rows;
  }
  rows_changed_.notify_one();
}

void PictureEncoding::GiveUp() {
  Stop();
  given_up_ = true;
}

void PictureEncoding::Stop() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  rows_changed_.notify_one();
  worker_.join();
}

}  // namespace vidrelle::capture
