// The parts of a page a picture can hold (--clip, several --selector) and its
// transparency (--omit-background), on the program itself: the real engine,
// local pages, files in a temporary folder.
#include <gtest/gtest.h>
#include <png.h>
#include <webp/decode.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "png_read.h"
#include "program_run.h"
#include "program_test.h"
#include "temp_folder.h"

namespace vidrelle {
namespace {

using testing::ProgramRun;
using testing::TempFolder;

// 1000 x 6000 at 640: a colour for each band of 100 rows, and a 50-pixel
// column of its own colour at x 300. The first view shows 896 rows.
constexpr char kBandPage[] =
    "<!DOCTYPE html><html><head><style>html,body{margin:0}"
    "div{height:100px;width:1000px;position:relative}"
    "div::after{content:'';position:absolute;left:300px;width:50px;top:0;bottom:0;"
    "background:#000080}</style></head><body><script>"
    "for (let i = 0; i < 60; ++i) {"
    "  const d = document.createElement('div');"
    "  d.style.background = 'rgb(' + (i * 4) + ',' + (255 - i * 4) + ',64)';"
    "  document.body.appendChild(d);"
    "}</script></body></html>";

uint32_t BandColour(int y) {
  const int i = y / 100;
  return uint32_t(i * 4) << 16 | uint32_t(255 - i * 4) << 8 | 64;
}

uint32_t BandPixel(int x, int y) { return x >= 300 && x < 350 ? 0x000080 : BandColour(y); }

// A picture's pixels as 0xAARRGGBB, top row first; empty when unreadable.
struct Rgba {
  int width = 0, height = 0;
  bool stored_with_alpha = false;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

Rgba ReadRgba(const std::string& path) {
  Rgba out;
  std::vector<uint8_t> bytes;
  if (path.size() > 4 && path.substr(path.size() - 4) == ".png") {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    out.stored_with_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    out.width = int(image.width);
    out.height = int(image.height);
    bytes.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return {};
  } else {
    const std::string file = TempFolder::ReadFile(path);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &features) !=
        VP8_STATUS_OK) {
      return out;
    }
    out.stored_with_alpha = features.has_alpha;
    uint8_t* rgba = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                   &out.width, &out.height);
    if (!rgba) return {};
    bytes.assign(rgba, rgba + size_t(out.width) * size_t(out.height) * 4);
    WebPFree(rgba);
  }
  for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
    out.pixels.push_back(uint32_t(bytes[i + 3]) << 24 | uint32_t(bytes[i]) << 16 |
                         uint32_t(bytes[i + 1]) << 8 | bytes[i + 2]);
  }
  return out;
}

class PicturePartsTest : public testing::ProgramTest {
 protected:
  PicturePartsTest() : ProgramTest("picture_parts") {}
};

// The rectangle of the whole page, below the first view and right of it too,
// at each density; one partly outside the page is cut to it.
TEST_F(PicturePartsTest, ClipIsThatRectangleOfTheWholePage) {
  const std::string page = Page("bands.html", kBandPage);
  const struct {
    std::string clip;
    int scale;
    int left, top, width, height;  // page pixels, as cut to the page
  } cases[] = {
      {"0,0,628,100", 1, 0, 0, 628, 100},
      {"280,2950,90,2000", 1, 280, 2950, 90, 2000},
      {"280,2950,90,2000", 2, 280, 2950, 90, 2000},
      {"700,5900,500,500", 1, 700, 5900, 300, 100},  // beyond the view's width
      {"310,5950,40,400", 3, 310, 5950, 40, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip + " at " + std::to_string(c.scale));
    const std::string path = File("clip.png");
    const ProgramRun run =
        Program({"--output", path, "--clip", c.clip, "--scale", std::to_string(c.scale), page});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const testing::PngPicture png = testing::ReadPng(path);
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, c.width * c.scale);
    ASSERT_EQ(png.height, c.height * c.scale);
    int bad = 0;
    for (int y = 0; y < c.height; y += 7) {
      for (int x = 0; x < c.width; x += 9) {
        const uint32_t found = png.Pixel(x * c.scale, y * c.scale);
        if (found != BandPixel(c.left + x, c.top + y) && bad++ < 5) {
          ADD_FAILURE() << x << "," << y << ": " << std::hex << found;
        }
      }
    }
  }
}

TEST_F(PicturePartsTest, ClipOutsideThePageIsTold) {
  const std::string page = Page("bands.html", kBandPage);
  for (const std::string clip : {"0,6000,100,100", "1000,0,10,10", "5000,9000,1,1"}) {
    SCOPED_TRACE(clip);
    const std::string path = File("outside.png");
    const ProgramRun run = Program({"--output", path, "--clip", clip, page});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("完全在网页之外（网页为 1000 × 6000 像素）"), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// Each element's picture, numbered by its selector, all from one load: the
// colour each load picks at random is the same in both.
TEST_F(PicturePartsTest, SeveralSelectorsSaveEachElementFromOneLoad) {
  const std::string page =
      Page("two.html",
           "<!DOCTYPE html><style>html,body{margin:0}div{position:absolute}"
           "#a{left:10px;top:20px;width:30px;height:40px}"
           "#b{left:100px;top:3000px;width:70px;height:20px}</style>"
           "<body style='height:5000px'><div id=a></div><div id=b></div><script>"
           "const c = '#' + Math.floor(Math.random() * 0xffffff).toString(16).padStart(6, '0');"
           "for (const d of document.querySelectorAll('div')) d.style.background = c;"
           "</script>");
  const ProgramRun run = Program({"--json", "--output", File("part-{k}.png"), "--selector", "#a",
                                  "--selector", "#b", "--selector", "#none", page});
  EXPECT_EQ(run.exit_code, 1);  // the third matches nothing
  const testing::PngPicture a = testing::ReadPng(File("part-1.png"));
  const testing::PngPicture b = testing::ReadPng(File("part-2.png"));
  ASSERT_TRUE(a.ok && b.ok) << run.err;
  EXPECT_EQ(a.width, 30);
  EXPECT_EQ(a.height, 40);
  EXPECT_EQ(b.width, 70);
  EXPECT_EQ(b.height, 20);
  EXPECT_EQ(a.Pixel(15, 20), b.Pixel(35, 10));
  EXPECT_FALSE(std::filesystem::exists(File("part-3.png")));
  const std::vector<std::string> lines = testing::OtherLines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_NE(lines[0].find("\"selector\":\"#a\",\"file\":\"" + File("part-1.png")),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("\"selector\":\"#b\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("\"selector\":\"#none\""), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("\"error\":\""), std::string::npos) << lines[2];
}

// Where the page paints nothing the picture is transparent, over a painted box
// opaque in the box's colour, over a half-transparent one half transparent in
// its own colour; a page with a background of its own stays opaque.
TEST_F(PicturePartsTest, OmitBackgroundKeepsWhatThePageLeavesUnpainted) {
  const std::string bare =
      Page("bare.html",
           "<!DOCTYPE html><style>html,body{margin:0}div{position:absolute;width:100px;height:60px}"
           "#a{left:50px;top:40px;background:#2080c0}#b{left:300px;top:1500px;"
           "background:rgba(0,0,255,0.5)}</style><body style='height:2000px'><div id=a></div>"
           "<div id=b></div>");
  const std::string painted = Page(
      "painted.html", "<!DOCTYPE html><body style='background:#ffeecc;margin:0;height:2000px'>");
  for (const std::string name : {"bare.png", "bare.webp", "painted.png", "painted.webp"}) {
    SCOPED_TRACE(name);
    const bool is_bare = name.rfind("bare", 0) == 0;
    const ProgramRun run =
        Program({"--omit-background", "--output", File(name), is_bare ? bare : painted});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Rgba picture = ReadRgba(File(name));
    ASSERT_EQ(picture.width, 628);
    ASSERT_EQ(picture.height, 2000);
    // A WebP encoder leaves out an alpha that is opaque throughout.
    if (is_bare) {
      EXPECT_TRUE(picture.stored_with_alpha);
    }
    if (!is_bare) {
      for (uint32_t pixel : picture.pixels) {
        ASSERT_EQ(pixel, 0xFFFFEECCu);
      }
      continue;
    }
    EXPECT_EQ(picture.At(10, 10) >> 24, 0u);
    EXPECT_EQ(picture.At(600, 1990) >> 24, 0u);
    EXPECT_EQ(picture.At(100, 70), 0xFF2080C0u);
    const uint32_t half = picture.At(350, 1530);
    EXPECT_NEAR(double(half >> 24), 128, 2) << std::hex << half;
    EXPECT_EQ(half & 0xFFFF00u, 0u) << std::hex << half;
    EXPECT_NEAR(double(half & 0xFF), 255, 3) << std::hex << half;
  }
}

// Without the option nothing changes: an opaque picture, white where the page
// paints nothing, in 24-bit PNG.
TEST_F(PicturePartsTest, WithoutOmitBackgroundThePictureIsOpaque) {
  const std::string bare = Page("bare.html", "<!DOCTYPE html><p>x</p>");
  const ProgramRun run = Program({"--output", File("bare.png"), bare});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Rgba picture = ReadRgba(File("bare.png"));
  ASSERT_GT(picture.width, 0);
  EXPECT_FALSE(picture.stored_with_alpha);
  EXPECT_EQ(picture.At(600, 100), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace vidrelle
