// Encoding a page picture on a second thread while the capture still fills it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "capture/picture.h"

namespace vidrelle::capture {

// While the renderings come down a page one column wide, the rows above the
// latest one are final: they go to the encoder at once, on its own thread.
// A rendering that lands on rows already handed over, or does not span the
// picture's width (a page of several columns), ends that work; the picture is
// then encoded whole once captured. Either way the bytes are those of
// WritePicture.
class PictureEncoding : public PasteObserver, private RowGate {
 public:
  explicit PictureEncoding(const PictureFormat& format);
  ~PictureEncoding() override;  // stops the thread, if any, and waits for it
  PictureEncoding(const PictureEncoding&) = delete;
  PictureEncoding& operator=(const PictureEncoding&) = delete;

  void BeforeImage(int width, int height) override;
  void BeforePaste(const PageImage& image, const browser::Tile& tile, int x, int y) override;
  void Abandon() override;

  // Writes the finished picture to the target as WritePicture does, freeing it
  // as soon as it is no longer needed.
  SavedPicture Write(std::unique_ptr<PageImage> image, const PictureTarget& target);

  // Whether the rows went to the encoder while the capture ran, so far.
  bool streaming() const { return worker_.joinable() && !given_up_; }

 private:
  bool WaitForRows(int end) override;
  void Encode();
  void HandOver(int rows);
  void GiveUp();
  void Stop();

  const PictureFormat format_;
  const Encoder encoder_;
  const PageImage* image_ = nullptr;  // the picture being encoded
  bool given_up_ = false;             // the encoder's early work was dropped

  std::mutex mutex_;
  std::condition_variable rows_changed_;
  int final_rows_ = 0;  // rows the encoder may read
  bool stop_ = false;
  std::vector<uint8_t> bytes_;
  std::exception_ptr error_;
  std::thread worker_;
};

}  // namespace vidrelle::capture
