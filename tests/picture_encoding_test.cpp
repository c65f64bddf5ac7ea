// Encoding a picture while it is captured gives the same file as encoding it after.
#include "capture/picture_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/page_image.h"
#include "capture/picture_jpeg.h"
#include "capture/save_picture.h"
#include "fake_browser.h"
#include "run_task.h"
#include "temp_folder.h"

namespace vidrelle::capture {
namespace {

using testing::RunNow;

// Checks that a picture compressed while its renderings are still being pasted comes out byte for
// byte as one compressed when complete. The paste cases drive PictureEncoding by hand: BeforePaste
// then CopyTile for each rendering, then Write, whose file is compared with WritePicture's for a
// copy of the same pixels. One test stops an encoding half way and frees the picture under it. The
// last tests take the whole way through SaveDocumentPicture on a scripted browser and compare with
// CapturePage followed by CompressJpeg.
struct PasteCase {
  const char* name;
  PictureType type;
  int width, height;                        // the picture
  int tile_width, tile_height;              // renderings, frame included
  std::vector<std::pair<int, int>> pastes;  // where each lands
  bool streams;                             // rows went to the encoder during the pastes
};

class PasteSequenceTest : public ::testing::TestWithParam<PasteCase>,
                          protected testing::TempFolder {
 protected:
  PasteSequenceTest() : TempFolder("picture_encoding_test.") {}
};

// Each rendering has colours of its own, so rows that a later one overlaps
// change after they were first pasted: an encoder that read them early
// would write the old ones.
TEST_P(PasteSequenceTest, WritesWhatTheFinishedPictureGives) {
  const PasteCase& c = GetParam();
  auto image = std::make_unique<PageImage>(c.width, c.height);
  PictureEncoding encoding(c.type);
  for (size_t i = 0; i < c.pastes.size(); ++i) {
    std::vector<uint32_t> pixels(size_t(c.tile_width) * c.tile_height);
    for (int y = 0; y < c.tile_height; ++y) {
      for (int x = 0; x < c.tile_width; ++x) {
        // The index i gives overlapping renderings different colours: at i = 1, x = 2, y = 1 the
        // sum is 0x2F1B37 + 0x2060E + 0x503 = 0x312648. The mask keeps the 24 colour bits.
        pixels[size_t(y) * c.tile_width + x] =
            uint32_t(i * 0x2F1B37 + x * 0x10307 + y * 0x0503) & 0xFFFFFF;
      }
    }
    const browser::Tile tile(c.tile_width, c.tile_height, 2, std::move(pixels));
    const auto [x, y] = c.pastes[i];
    // BeforePaste has to run while the picture still holds only the earlier renderings. After
    // CopyTile the overlapped rows have already changed, and the encoding could no longer act
    // before that.
    encoding.BeforePaste(*image, tile, x, y);
    CopyTile(tile, *image, x, y);
  }
  // Asked before Write, so it tells what happened during the pastes and not what the final write
  // did.
  EXPECT_EQ(encoding.streaming(), c.streams);

  // The reference: the finished picture written the ordinary way.
  auto copy = std::make_unique<PageImage>(c.width, c.height);
  // WritePicture takes over the picture it is given, and the original must stay alive for
  // encoding.Write, so the reference is written from a copy made after the last paste.
  std::copy(image->data(), image->data() + image->size_bytes(), copy->data());
  WritePicture(std::move(copy), Join("reference"), c.type);
  encoding.Write(std::move(image), Join("picture"));
  const std::string written = ReadFile(Join("picture"));
  // The sizes come first because a failure then prints two numbers. The bytes are compared inside
  // EXPECT_TRUE so that a mismatch does not print two binary files.
  EXPECT_EQ(written.size(), ReadFile(Join("reference")).size());
  EXPECT_TRUE(written == ReadFile(Join("reference")));
}

// Streaming is expected only for JPEG renderings as wide as the picture that never move up. In
// OneColumn the second one starts at row 150 while the first reaches row 204, so 54 rows are
// pasted twice. BackUp goes from 300 back to 100, and TwoColumns has tiles of 204 for a width of
// 300. The file must be the same in the cases that do not stream, too.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PasteSequenceTest,
    ::testing::Values(
        // Down one column, overlapping, the bottom rendered twice.
        PasteCase{"OneColumn",
                  PictureType::Jpeg,
                  300,
                  1000,
                  304,
                  204,
                  {{0, 0}, {0, 150}, {0, 300}, {0, 450}, {0, 600}, {0, 798}, {0, 798}},
                  true},
        // A rendering that lands above rows already handed over.
        PasteCase{"BackUp",
                  PictureType::Jpeg,
                  300,
                  1000,
                  304,
                  204,
                  {{0, 0}, {0, 150}, {0, 300}, {0, 100}, {0, 450}, {0, 798}},
                  false},
        // Renderings narrower than the picture: a second column comes later.
        PasteCase{"TwoColumns",
                  PictureType::Jpeg,
                  300,
                  500,
                  204,
                  304,
                  {{0, 0}, {0, 198}, {0, 198}, {98, 0}, {98, 198}},
                  false},
        // The capture ends before the encoder had any row.
        PasteCase{"OnePaste", PictureType::Jpeg, 300, 100, 304, 204, {{0, 0}}, true},
        PasteCase{"NoPaste", PictureType::Jpeg, 30, 20, 34, 24, {}, false},
        PasteCase{"Empty", PictureType::Jpeg, 0, 40, 34, 24, {{0, 0}}, false},
        PasteCase{"Bitmap", PictureType::Bitmap, 300, 1000, 304, 204, {{0, 0}, {0, 150}}, false},
        PasteCase{"Png", PictureType::Png, 300, 1000, 304, 204, {{0, 0}, {0, 150}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureEncodingTest, AbandonedPictureCanBeFreed) {
  auto image = std::make_unique<PageImage>(300, 1000);
  PictureEncoding encoding(PictureType::Jpeg);
  const browser::Tile tile(304, 204, 2, 0x808080);
  encoding.BeforePaste(*image, tile, 0, 0);
  encoding.BeforePaste(*image, tile, 0, 150);
  ASSERT_TRUE(encoding.streaming());
  // Abandon must come before the picture is freed, as an encoder that has started may still read
  // its rows.
  encoding.Abandon();
  EXPECT_FALSE(encoding.streaming());
  // The picture is declared before the encoding and would outlive it at the end of the test. The
  // explicit reset frees it while the encoding still exists.
  image.reset();
}

// --- The picture button on the scripted browser ---

class StreamedSaveTest : public ::testing::TestWithParam<testing::FakePage>,
                         protected testing::TempFolder {
 protected:
  StreamedSaveTest() : TempFolder("picture_encoding_test.") {}
};

TEST_P(StreamedSaveTest, JpegEqualsTheCapturedPictureCompressed) {
  const std::function<int()> bar = [] { return 17; };
  testing::FakeBrowser reference(GetParam());
  // The reference is captured from a browser of its own, so the scrolling done here cannot change
  // the page that is saved below.
  const std::unique_ptr<PageImage> image =
      RunNow(CapturePage(*RunNow(reference.CurrentDocument()->AsHtmlDocument()),
                         *reference.CurrentDocument()->View(), bar));
  const std::vector<uint8_t> expected = CompressJpeg(*image);

  testing::FakeBrowser browser(GetParam());
  ASSERT_TRUE(RunNow(SaveDocumentPicture(browser, Join("page.jpg"), PictureType::Jpeg, bar)));
  const std::string written = ReadFile(Join("page.jpg"));
  EXPECT_TRUE(written == std::string(expected.begin(), expected.end()));
}

// The first page fits the width of its view, the second is wider than it (300 against 204), and
// the third sets grow_per_scroll, so its height need not stay at the first reading.
INSTANTIATE_TEST_SUITE_P(Pages, StreamedSaveTest,
                         ::testing::Values(testing::FakePage{.scroll_width = 1000,
                                                             .scroll_height = 5000,
                                                             .offset_width = 1004,
                                                             .offset_height = 600},
                                           testing::FakePage{.scroll_width = 300,
                                                             .scroll_height = 700,
                                                             .offset_width = 204,
                                                             .offset_height = 200,
                                                             .scroll_bar = 17},
                                           testing::FakePage{.scroll_width = 283,
                                                             .scroll_height = 8000,
                                                             .offset_width = 304,
                                                             .offset_height = 300,
                                                             .scroll_bar = 17,
                                                             .grow_per_scroll = 1000}));

}  // namespace
}  // namespace vidrelle::capture
