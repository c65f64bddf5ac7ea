// What a save returns, WebP pictures, JPEG qualities and pictures written to a
// stream rather than a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <webp/decode.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "capture/page_image.h"
#include "capture/picture.h"
#include "capture/picture_jpeg.h"
#include "capture/picture_webp.h"
#include "capture/save_error.h"
#include "temp_folder.h"

namespace vidrelle::capture {
namespace {

// A colour per point that repeats nowhere in the small images used here.
uint32_t TestColour(int x, int y) {
  // Unsigned products wrap, which is well defined, and the mask leaves 24 bits. The point (1, 0)
  // gives 0x9E3779B1, cut to 0x3779B1, and (1, 1) gives 0x3779B1 ^ 0x9E37 = 0x37E786.
  return (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) & 0xFFFFFF;
}

// Returns an owning pointer because WritePicture takes the picture over, so a test that saves
// several times builds a new one for each save.
std::unique_ptr<PageImage> FilledImage(int width, int height) {
  auto image = std::make_unique<PageImage>(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image->Row(y) + size_t(x) * 3;
      const uint32_t colour = TestColour(x, y);
      // The lowest byte is stored first: 0x3779B1 becomes B1, 79, 37.
      p[0] = uint8_t(colour);
      p[1] = uint8_t(colour >> 8);
      p[2] = uint8_t(colour >> 16);
    }
  }
  return image;
}

class PictureFormatTest : public ::testing::Test, protected testing::TempFolder {
 protected:
  PictureFormatTest() : TempFolder("picture_format_test.") {}
};

// The size a save returns is that of the picture, the bytes those of the file.
TEST_F(PictureFormatTest, TheSaveReturnsThePicturesSizeAndTheFilesBytes) {
  // A bare PictureType converts to a PictureFormat without a quality, and the braced pairs carry
  // one, so both forms are saved for JPEG and WebP.
  const struct {
    PictureFormat format;
    const char* name;
  } cases[] = {{PictureType::Bitmap, "a.bmp"}, {PictureType::Png, "a.png"},
               {PictureType::Jpeg, "a.jpg"},   {{PictureType::Jpeg, 30}, "b.jpg"},
               {PictureType::Webp, "a.webp"},  {{PictureType::Webp, 60}, "b.webp"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SavedPicture saved = WritePicture(FilledImage(37, 203), Join(c.name), c.format);
    EXPECT_EQ(saved.width, 37);
    EXPECT_EQ(saved.height, 203);
    EXPECT_EQ(saved.bytes, ReadFile(Join(c.name)).size());
    EXPECT_GT(saved.bytes, 0u);
  }
}

// Lossless by default: every pixel comes back as it was.
TEST_F(PictureFormatTest, WebpIsLosslessWithoutAQuality) {
  // The sizes are odd on purpose of coverage: a single pixel, and rows of 37 * 3 = 111 and 301 * 3
  // = 903 bytes, which are not multiples of four.
  const struct { int width, height; } sizes[] = {{1, 1}, {37, 29}, {301, 203}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const std::unique_ptr<PageImage> image = FilledImage(size.width, size.height);
    AllRows gate;
    const std::vector<uint8_t> webp = CompressWebp(*image, gate);
    int width = 0, height = 0;
    // The decoder allocates the buffer, returns null for data it cannot read, and leaves the
    // freeing to the caller through WebPFree.
    uint8_t* rgb = WebPDecodeRGB(webp.data(), webp.size(), &width, &height);
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(width, size.width);
    ASSERT_EQ(height, size.height);
    int bad = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = rgb + (size_t(y) * width + x) * 3;
        // The decoder gives red, green, blue, and Pixel is compared as one number with red in the
        // highest of the three bytes.
        const uint32_t got = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        // The counter rises only on a mismatch, and just the first five are reported, so a wrong
        // encoder does not flood the log with 301 * 203 failures.
        if (got != image->Pixel(x, y) && bad++ < 5) ADD_FAILURE() << x << "," << y;
      }
    }
    WebPFree(rgb);
    WebPBitstreamFeatures features;
    ASSERT_EQ(WebPGetFeatures(webp.data(), webp.size(), &features), VP8_STATUS_OK);
    EXPECT_EQ(features.format, 2);  // lossless
    EXPECT_FALSE(features.has_alpha);
  }
}

// A quality makes it lossy, smaller as the quality goes down.
TEST_F(PictureFormatTest, WebpWithAQualityIsLossy) {
  const std::unique_ptr<PageImage> image = FilledImage(301, 203);
  AllRows gate;
  std::vector<size_t> sizes;
  // The order matters: the sizes are collected from the highest quality to the lowest, and the
  // checks after the loop rely on it.
  for (int quality : {95, 50, 5}) {
    const std::vector<uint8_t> webp = CompressWebp(*image, gate, quality);
    WebPBitstreamFeatures features;
    ASSERT_EQ(WebPGetFeatures(webp.data(), webp.size(), &features), VP8_STATUS_OK);
    EXPECT_EQ(features.format, 1) << quality;  // lossy
    EXPECT_EQ(features.width, 301);
    EXPECT_EQ(features.height, 203);
    EXPECT_FALSE(features.has_alpha);
    sizes.push_back(webp.size());
  }
  EXPECT_GT(sizes[0], sizes[1]);
  EXPECT_GT(sizes[1], sizes[2]);
}

TEST_F(PictureFormatTest, WebpSidesAboveItsLimitAreRefused) {
  AllRows gate;
  // The limit holds for each side alone and 16383 is still allowed, so the pair 16384 and 16383
  // pins the exact edge. The save below tries the height instead of the width.
  EXPECT_THROW(CompressWebp(PageImage(16384, 1), gate), std::runtime_error);
  EXPECT_FALSE(CompressWebp(PageImage(16383, 1), gate).empty());
  // The temporary stream is closed at the end of this statement, so the old content is on disk
  // before the save starts.
  std::ofstream(Join("old.webp")) << "old";
  try {
    WritePicture(std::make_unique<PageImage>(1, 16384), Join("old.webp"), PictureType::Webp);
    ADD_FAILURE() << "written";
  } catch (const SaveError& e) {
    EXPECT_EQ(e.kind, SaveError::Kind::TooLargeForWebp);
    EXPECT_NE(SaveErrorMessage(e).find("16383"), std::string::npos);
  }
  // A refused save must leave the file that was already there as it was.
  EXPECT_EQ(ReadFile(Join("old.webp")), "old");
}

TEST_F(PictureFormatTest, QualitiesOutsideOneToHundredAreRefused) {
  const PageImage image(4, 4);
  AllRows gate;
  for (int quality : {0, 101, -1}) {
    // 0 and 101 are the nearest values outside the range. The type is checked as well, since a bad
    // argument is told apart from the runtime_error of a picture that is too large.
    EXPECT_THROW(CompressJpeg(image, quality), std::invalid_argument) << quality;
    EXPECT_THROW(CompressWebp(image, gate, quality), std::invalid_argument) << quality;
  }
}

// A stopped encoder ends at once and leaves no work behind.
TEST_F(PictureFormatTest, EncodersStopWhenTheGateSaysSo) {
  class StopAt : public RowGate {
   public:
    // Rows up to 150 of the 203 are granted and a request for more gets false, so the encoders are
    // refused part way. The gate keeps no state and can serve both.
    bool WaitForRows(int end) override { return end <= 150; }
  } gate;
  const std::unique_ptr<PageImage> image = FilledImage(301, 203);
  EXPECT_THROW(CompressJpeg(*image, gate), EncodingStopped);
  EXPECT_THROW(CompressWebp(*image, gate), EncodingStopped);
}

// To a stream the bytes are those of the file; a stream that cannot take them
// is a failure, not a picture.
TEST_F(PictureFormatTest, AStreamGetsTheFilesBytesAndItsFailureIsRaised) {
  for (PictureType type :
       {PictureType::Bitmap, PictureType::Png, PictureType::Jpeg, PictureType::Webp}) {
    SCOPED_TRACE(int(type));
    WritePicture(FilledImage(37, 29), Join("file"), type);
    // The test opens this descriptor and closes it itself, after the save and before the file is
    // read back.
    const int fd = open(Join("stream").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const SavedPicture saved =
        WritePicture(FilledImage(37, 29), PictureTarget::Stream(fd, "-"), type);
    close(fd);
    EXPECT_EQ(ReadFile(Join("stream")), ReadFile(Join("file")));
    EXPECT_EQ(saved.bytes, ReadFile(Join("file")).size());

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // With the reading end closed, a write to the other end fails with EPIPE.
    close(pipe_ends[0]);
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    // By default SIGPIPE would end the whole test process before the write could return its error.
    // The old action is put back after the save, whether or not it threw.
    sigaction(SIGPIPE, &ignore, &old);
    try {
      WritePicture(FilledImage(37, 29), PictureTarget::Stream(pipe_ends[1], "-"), type);
      ADD_FAILURE() << "written to a closed pipe";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), EPIPE);
    }
    sigaction(SIGPIPE, &old, nullptr);
    close(pipe_ends[1]);

    // Linux's /dev/full refuses writes with "no space left". Where it cannot be opened, this part
    // is left out.
    const int full = open("/dev/full", O_WRONLY);
    if (full >= 0) {
      EXPECT_THROW(WritePicture(FilledImage(37, 29), PictureTarget::Stream(full, "-"), type),
                   std::system_error);
      close(full);
    }
  }
}

}  // namespace
}  // namespace vidrelle::capture
