// The page image, tile copies and the picture files written from it.
#include "capture/picture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// clang-format off
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
// clang-format on

#include "capture/page_image.h"
#include "capture/picture_jpeg.h"
#include "capture/save_error.h"
#include "capture/system_memory.h"
#include "memory_limit.h"
#include "png_read.h"
#include "temp_folder.h"

namespace vidrelle::capture {
namespace {

// Puts the number together from single bytes, lowest first, so the test reads the file's byte
// order whatever the host's own is and p needs no alignment. Two bytes must be readable at p, four
// for U32 below.
uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }

// A colour per point that repeats nowhere in the small images used here.
uint32_t TestColour(int x, int y) {
  // The product wraps modulo 2^32 and the mask keeps 24 bits, so the value is a plain 0xRRGGBB
  // colour: (0, 0) gives 0, (1, 0) gives 0x3779B1 and (0, 1) gives 0x009E37. Tests work it out
  // again for what they expect, so the image itself need not be kept.
  return (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) & 0xFFFFFF;
}

// Writes through the row pointer, blue first, as the image stores its pixels. A top byte in the
// colour is dropped by the casts. Nothing checks x and y: they must lie inside the image.
void SetPixel(PageImage& image, int x, int y, uint32_t colour) {
  uint8_t* p = image.Row(y) + size_t(x) * 3;
  p[0] = uint8_t(colour);
  p[1] = uint8_t(colour >> 8);
  p[2] = uint8_t(colour >> 16);
}

// Gives the image on the heap because WritePicture takes it over as a unique_ptr. After such a
// call a test compares the file with TestColour, not with the image.
std::unique_ptr<PageImage> FilledImage(int width, int height) {
  auto image = std::make_unique<PageImage>(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) SetPixel(*image, x, y, TestColour(x, y));
  }
  return image;
}

// --- PageImage ---

TEST(PageImageTest, RowsArePaddedToFourBytes) {
  // Three bytes a pixel, rounded up to a multiple of four: 5 pixels are 15 bytes and take 16, 983
  // pixels are 2949 and take 2952, while 4 pixels are exactly 12 and get no padding.
  const struct {
    int width;
    size_t row_bytes;
  } cases[] = {{0, 0}, {1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {983, 2952}};
  for (const auto& c : cases) {
    EXPECT_EQ(PageImage(c.width, 2).row_bytes(), c.row_bytes) << c.width;
  }
}

TEST(PageImageTest, StartsWhiteWithZeroPadding) {
  // Widths 1 to 5 go through each possible padding: 1, 2, 3, 0 and again 1 byte a row.
  for (int width = 1; width <= 5; ++width) {
    PageImage image(width, 3);
    for (size_t i = 0; i < image.row_bytes() * 3; ++i) {
      // The remainder is the byte's place within its buffer row; from width * 3 on it is padding.
      const bool padding = i % image.row_bytes() >= size_t(width) * 3;
      ASSERT_EQ(image.data()[i], padding ? 0 : 0xFF) << "width " << width << " byte " << i;
    }
  }
}

TEST(PageImageTest, TopRowIsTheLastBufferRowAndPixelsAreBlueGreenRed) {
  PageImage image(3, 4);
  // The buffer is bottom-up: with four rows, page row y starts at buffer row 3 - y, the order a
  // bitmap file wants.
  EXPECT_EQ(image.Row(0), image.data() + 3 * image.row_bytes());
  EXPECT_EQ(image.Row(3), image.data());
  uint8_t* p = image.data() + 2 * image.row_bytes() + 3;  // buffer row 2 = page row 1, x 1
  p[0] = 0x11;
  p[1] = 0x22;
  p[2] = 0x33;
  EXPECT_EQ(image.Pixel(1, 1), 0x332211u);
  EXPECT_EQ(image.Pixel(0, 1), 0xFFFFFFu);
}

TEST(PageImageTest, RefusesImpossibleSizes) {
  // Two kinds of refusal: a negative side is a wrong argument, a size that is valid but cannot be
  // held is a failed allocation. INT_MAX squared times three is about 1.4e19 bytes, more than a
  // signed 64-bit count can hold, so the size must be checked without overflowing.
  EXPECT_THROW(PageImage(-1, 10), std::invalid_argument);
  EXPECT_THROW(PageImage(10, -1), std::invalid_argument);
  EXPECT_THROW(PageImage(INT_MAX, INT_MAX), std::bad_alloc);
  EXPECT_THROW(PageImage(1 << 20, 1 << 20), std::bad_alloc);  // 3 TB
}

// A picture larger than the memory the system can give is refused before its
// buffer is taken; one that fits is made.
TEST(PageImageTest, TakesNoMoreThanTheMemoryThereIs) {
  // The limit is exactly the 3,000,000 bytes of 1000 x 1000, whose 3000-byte rows need no padding.
  // One more row makes 3,003,000 bytes; one more column makes rows of 3004 with the padding and
  // 3,004,000 in all. A picture that just meets the limit is still made.
  testing::MemoryLimit limit(1000 * 1000 * 3);
  EXPECT_THROW(PageImage(1000, 1001), std::bad_alloc);
  EXPECT_THROW(PageImage(1001, 1000), std::bad_alloc);
  EXPECT_EQ(PageImage(1000, 1000).size_bytes(), 3000000u);
}

// The system's answer stays within the process's own data limit (set in a
// child, so that this process keeps its limits).
TEST(PageImageTest, SystemMemoryIsBoundByTheDataLimit) {
  ASSERT_TRUE(SystemAvailableMemory().has_value());
  // The child tells its result by its exit code alone and leaves through _exit, so it neither goes
  // on with the remaining tests nor runs the parent's exit handlers.
  const pid_t child = fork();
  if (child == 0) {
    std::ifstream status("/proc/self/status");
    uint64_t data_kb = 0;
    for (std::string line; std::getline(status, line);) {
      // The number follows the seven characters of "VmData:"; stoull skips the blanks before it
      // and stops at the unit. If the line is not found data_kb stays 0, which ends the child with
      // code 3 below.
      if (line.rfind("VmData:", 0) == 0) data_kb = std::stoull(line.substr(7));
    }
    constexpr uint64_t kMargin = 64 << 20;
    rlimit limit{};
    getrlimit(RLIMIT_DATA, &limit);
    // Only the soft limit moves, to what the process already holds plus 64 MiB, so about that
    // margin is left to take. The hard limit stays as getrlimit gave it.
    limit.rlim_cur = data_kb * 1024 + kMargin;
    if (data_kb == 0 || setrlimit(RLIMIT_DATA, &limit) != 0) _exit(3);
    const std::optional<uint64_t> left = SystemAvailableMemory();
    // Codes: 0 the answer fits, 1 no answer, 2 out of range, 3 the limit could not be set up. The
    // answer may be as low as half the margin, since the child can take some memory itself between
    // reading its status and asking.
    _exit(!left ? 1 : *left <= kMargin && *left >= kMargin / 2 ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code to read, so this is checked before WEXITSTATUS.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What a control group lets the process take: the least, over its levels, of
// the limit less what the level holds but its inactive file cache.
TEST(SystemMemoryTest, ControlGroupLimitsCount) {
  struct File {
    // The path is relative to the made-up root folder, which stands in for "/".
    std::string path, text;
  };
  // Worked cases: 5,000,000,000 less (1,000,000,000 - 200,000,000) leaves 4,200,000,000. With a
  // parent limit of 3,000,000,000 and 2,500,000,000 in use, 500,000,000 is left though the group
  // itself says "max". A group already over its limit leaves 0 and does not wrap round to a huge
  // number. In version 1, 2147483648 - (1073741824 - 1048576) is 1074790400.
  const struct {
    const char* name;
    std::vector<File> files;
    // Empty means that no limit was found, which is not the same as 0, a limit with nothing left
    // under it.
    std::optional<uint64_t> left;
  } cases[] = {
      {"unified, limited at the process's own group",
       {{"proc/self/cgroup", "0::/ci/job\n"},
        {"sys/fs/cgroup/ci/job/memory.max", "5000000000\n"},
        {"sys/fs/cgroup/ci/job/memory.current", "1000000000\n"},
        {"sys/fs/cgroup/ci/job/memory.stat", "anon 700000000\ninactive_file 200000000\n"}},
       4200000000},
      {"unified, the parent's limit the tighter",
       {{"proc/self/cgroup", "0::/ci/job\n"},
        {"sys/fs/cgroup/ci/memory.max", "3000000000\n"},
        {"sys/fs/cgroup/ci/memory.current", "2500000000\n"},
        {"sys/fs/cgroup/ci/job/memory.max", "max\n"},
        {"sys/fs/cgroup/ci/job/memory.current", "100\n"}},
       500000000},
      {"a container's own group at the top",
       {{"proc/self/cgroup", "0::/\n"},
        {"sys/fs/cgroup/memory.max", "8000000000\n"},
        {"sys/fs/cgroup/memory.current", "9000000000\n"}},
       0},
      {"no limit anywhere",
       {{"proc/self/cgroup", "0::/user.slice\n"},
        {"sys/fs/cgroup/user.slice/memory.max", "max\n"},
        {"sys/fs/cgroup/user.slice/memory.current", "123\n"}},
       std::nullopt},
      {"version 1, the memory controller's group",
       {{"proc/self/cgroup", "5:cpu,cpuacct:/other\n4:memory:/docker/abc\n"},
        {"sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "2147483648\n"},
        {"sys/fs/cgroup/memory/docker/abc/memory.usage_in_bytes", "1073741824\n"},
        {"sys/fs/cgroup/memory/docker/abc/memory.stat", "total_inactive_file 1048576\n"},
        {"sys/fs/cgroup/memory/docker/memory.limit_in_bytes", "9223372036854771712\n"}},
       1074790400},
      {"both versions mounted: the memory controller's",
       {{"proc/self/cgroup", "4:memory:/box\n0::/\n"},
        {"sys/fs/cgroup/memory/box/memory.limit_in_bytes", "1000\n"},
        {"sys/fs/cgroup/memory/box/memory.usage_in_bytes", "400\n"}},
       600},
      {"no control group file", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case, so that no file of an earlier case can add a limit to a later one.
    // The case without files runs on an empty root.
    testing::TempFolder root("cgroup_root.");
    for (const File& file : c.files) {
      // The files lie several folders deep and often share one; create_directories makes the whole
      // chain and accepts folders that are already there.
      std::filesystem::create_directories(
          std::filesystem::path(root.Join(file.path)).parent_path());
      testing::TempFolder::WriteFile(root.Join(file.path), file.text);
    }
    EXPECT_EQ(ControlGroupMemoryLeft(root.path()), c.left);
  }
}

// --- CopyTile ---

constexpr uint32_t kTestFrame = 0x123456;

// The tile's pixels, when they do not cover the whole tile: where they lie.
struct PixelsAt {
  // Counted from the tile's own corner, frame included. The rectangle may start before the tile,
  // reach past it, be empty or miss it altogether.
  int x, y, width, height;
};

struct CopyCase {
  const char* name;
  // The tile's size includes its frame of 2 pixels on each side; x and y say where in the image
  // tile pixel (2, 2), the first inside the frame, lands.
  int tile_width, tile_height, x, y;
  std::optional<PixelsAt> pixels = std::nullopt;  // none: the whole tile
};

// One run for each CopyCase in the list below, named after it. Each compares the whole image, so a
// pixel written outside the copied area fails as well.
class CopyTileTest : public ::testing::TestWithParam<CopyCase> {};

// The pixels carry a top byte and sit in rows longer than they are, as the
// engine gives them: neither may reach the picture.
TEST_P(CopyTileTest, CopiesTheViewAreaClippedToTheImage) {
  const CopyCase& c = GetParam();
  const PixelsAt at = c.pixels.value_or(PixelsAt{0, 0, c.tile_width, c.tile_height});
  // Three extra entries end each buffer row. They keep the filler 0xFF00FF00, so a copy that took
  // the width for the stride would show wrong colours from the second row on.
  const size_t stride = size_t(at.width) + 3;
  auto buffer = std::make_shared<std::vector<uint32_t>>(stride * at.height, 0xFF00FF00u);
  for (int py = 0; py < at.height; ++py) {
    for (int px = 0; px < at.width; ++px) {
      (*buffer)[py * stride + px] = TestColour(px, py) | uint32_t(px + py) << 24;
    }
  }
  // The tile gets the shared buffer as owner together with a bare pointer into it, then the place
  // and size of the pixels and the row length counted in pixels, not bytes.
  const browser::Tile tile(c.tile_width, c.tile_height, 2, kTestFrame,
                           {buffer, buffer->data(), at.x, at.y, at.width, at.height, stride});
  // 13 pixels are 39 bytes, so each row has one padding byte, which a copy that writes a pixel too
  // far would overwrite.
  PageImage image(13, 9);
  CopyTile(tile, image, c.x, c.y);
  for (int iy = 0; iy < image.height(); ++iy) {
    for (int ix = 0; ix < image.width(); ++ix) {
      // The image point in tile coordinates: with c.x = 3, image column 3 is tile column 2. The
      // sum is done in 64 bits because the cases place tiles at INT_MIN and INT_MAX, where int
      // would overflow.
      const int64_t tx = int64_t(ix) - c.x + 2;
      const int64_t ty = int64_t(iy) - c.y + 2;
      uint32_t expected = 0xFFFFFF;  // outside the copy
      // The frame is cut off at the left and top only; at the right and bottom it belongs to the
      // copy. A tile no larger than 2 x 2 therefore copies nothing.
      if (tx >= 2 && ty >= 2 && tx < c.tile_width && ty < c.tile_height) {
        const int64_t px = tx - at.x;
        const int64_t py = ty - at.y;
        // Pixels come before the frame: in OverTheFrame they cover the right and bottom frame too.
        // Where neither lies, the expected colour stays white: in ShortOfTheView the pixels end at
        // tile column 8 and the frame starts at 12, so columns 9 to 11 are white.
        if (px >= 0 && py >= 0 && px < at.width && py < at.height) {
          expected = TestColour(int(px), int(py));
        } else if (tx >= c.tile_width - 2 || ty >= c.tile_height - 2) {
          expected = kTestFrame;
        }
        // The tile's own pixel() must tell the same colour as the copy, so that the two ways of
        // reading a tile cannot drift apart.
        ASSERT_EQ(tile.pixel(int(tx), int(ty)), expected) << "tile " << tx << "," << ty;
      }
      ASSERT_EQ(image.Pixel(ix, iy), expected) << ix << "," << iy;
    }
    for (size_t i = 13 * 3; i < image.row_bytes(); ++i) ASSERT_EQ(image.Row(iy)[i], 0);
  }
}

// The image is 13 x 9 and a 7 x 6 tile copies 5 x 4 pixels. So x = -5 ends just left of the image,
// while x = 13 and y = 9 start just past it; a limit wrong by one shows there. OnePixel sets a
// single pixel into the last corner.
INSTANTIATE_TEST_SUITE_P(
    Placements, CopyTileTest,
    ::testing::Values(CopyCase{"Inside", 7, 6, 3, 2}, CopyCase{"AtOrigin", 7, 6, 0, 0},
                      CopyCase{"LeftOut", 7, 6, -3, 2}, CopyCase{"TopOut", 7, 6, 3, -2},
                      CopyCase{"TopLeftOut", 7, 6, -4, -3}, CopyCase{"RightOut", 7, 6, 10, 2},
                      CopyCase{"BottomOut", 7, 6, 3, 7},
                      CopyCase{"LargerThanImage", 30, 20, -2, -1}, CopyCase{"AllLeft", 7, 6, -5, 2},
                      CopyCase{"AllBelow", 7, 6, 3, 9}, CopyCase{"AllRight", 7, 6, 13, 0},
                      CopyCase{"FrameOnly", 2, 2, 1, 1}, CopyCase{"OnePixel", 3, 3, 12, 8},
                      CopyCase{"NarrowTile", 1, 5, 1, 1}, CopyCase{"FarRight", 7, 6, INT_MAX, 0},
                      CopyCase{"FarLeft", 7, 6, INT_MIN, INT_MIN},
                      // Pixels inside the frame, as the engine renders the view.
                      CopyCase{"InsideTheFrame", 14, 10, -1, 0, PixelsAt{2, 2, 10, 6}},
                      CopyCase{"ShortOfTheView", 14, 10, 0, 0, PixelsAt{2, 2, 7, 4}},
                      CopyCase{"OverTheFrame", 14, 10, 0, 0, PixelsAt{-1, 1, 16, 10}},
                      CopyCase{"OffsetInside", 12, 9, 1, 0, PixelsAt{4, 3, 5, 3}},
                      CopyCase{"NoPixels", 14, 10, 0, 0, PixelsAt{2, 2, 0, 0}},
                      CopyCase{"PixelsOutside", 14, 10, 0, 0, PixelsAt{20, 2, 5, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

// Tiles copied one after the other on the copier's thread overlap as pasted in
// order: the later one wins where they meet. Each tile's pixels are let go on
// the thread that handed them over, once copied.
TEST(TileCopierTest, CopiesInOrderAndLetsTheTilesGoOnTheCallingThread) {
  PageImage image(6, 10);
  // Filled by the pixels' deleters, one entry for each tile, with the thread the deleter ran on.
  std::vector<std::thread::id> let_go;
  TileCopier copier;
  for (int i = 0; i < 4; ++i) {
    auto buffer = std::make_shared<std::vector<uint32_t>>(6 * 4, 0x100000u * (i + 1));
    const uint32_t* data = buffer->data();
    // The deleter frees nothing itself: it notes the thread, and the buffer it captured keeps the
    // pixels alive until the deleter is gone.
    const std::shared_ptr<const void> owner(
        data, [buffer, &let_go](const void*) { let_go.push_back(std::this_thread::get_id()); });
    // Drops the local handle, so that the deleter's copy alone holds the pixels.
    buffer.reset();
    // Each tile has 6 x 4 pixels inside its frame and goes two rows below the one before. Its
    // bottom frame is copied as well, to rows 2i+4 and 2i+5, and the next tile covers it; the last
    // tile's falls below the image. Copies done out of order would leave frame colour or an older
    // tile behind.
    copier.Start(browser::Tile(10, 8, 2, kTestFrame, {owner, data, 2, 2, 6, 4, 6}), image, 0,
                 i * 2);
  }
  // The image and let_go may be read only after this: until then a copy can still be running.
  copier.Wait();
  ASSERT_EQ(let_go.size(), 4u);
  for (const std::thread::id id : let_go) EXPECT_EQ(id, std::this_thread::get_id());
  // Tile i covers rows 2i to 2i+3; rows 8 and 9 are the last tile's.
  for (int y = 0; y < 10; ++y) {
    // Row 5 shows tile 2, colour 0x300000, although tile 1 reached it earlier; the min keeps rows
    // 8 and 9 at tile 3.
    EXPECT_EQ(image.Pixel(3, y), 0x100000u * uint32_t(std::min(y / 2, 3) + 1)) << y;
  }
}

// --- Files ---

class PictureFileTest : public ::testing::Test, protected testing::TempFolder {
 protected:
  // Google Test makes a new fixture for each test, so each starts in a temporary folder of its own
  // and Entries() lists just what that test left there.
  PictureFileTest() : TempFolder("picture_test.") {}

  // Gives the bytes unsigned, so that values from 0x80 up compare with the expected numbers and
  // not as negative chars.
  static std::vector<uint8_t> Read(const std::string& path) {
    const std::string bytes = ReadFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
};

TEST_F(PictureFileTest, BitmapHeadersAndRows) {
  WritePicture(FilledImage(3, 2), Join("small.bmp"), PictureType::Bitmap);
  const std::vector<uint8_t> file = Read(Join("small.bmp"));
  // A 54-byte header and two rows of 9 bytes padded to 12: 78 bytes.
  ASSERT_EQ(file.size(), 54u + 2 * 12);
  const uint8_t* p = file.data();
  EXPECT_EQ(p[0], 'B');
  EXPECT_EQ(p[1], 'M');
  EXPECT_EQ(U32(p + 2), 78u);  // file size
  EXPECT_EQ(U16(p + 6), 0u);
  EXPECT_EQ(U16(p + 8), 0u);
  EXPECT_EQ(U32(p + 10), 54u);  // pixel offset
  EXPECT_EQ(U32(p + 14), 40u);  // info header size
  EXPECT_EQ(U32(p + 18), 3u);
  EXPECT_EQ(U32(p + 22), 2u);  // positive: bottom-up
  EXPECT_EQ(U16(p + 26), 1u);
  EXPECT_EQ(U16(p + 28), 24u);
  EXPECT_EQ(U32(p + 30), 0u);  // no compression
  EXPECT_EQ(U32(p + 34), 24u);
  // The last four header fields: the two resolutions and the two palette counts, of no use in a
  // 24-bit picture.
  for (int offset = 38; offset < 54; offset += 4) EXPECT_EQ(U32(p + offset), 0u) << offset;
  // Page row 1 first, blue green red, then 3 padding bytes.
  for (int file_row = 0; file_row < 2; ++file_row) {
    const uint8_t* row = p + 54 + file_row * 12;
    for (int x = 0; x < 3; ++x) {
      const uint32_t colour = TestColour(x, 1 - file_row);
      EXPECT_EQ(row[x * 3], colour & 0xFF);
      EXPECT_EQ(row[x * 3 + 1], (colour >> 8) & 0xFF);
      EXPECT_EQ(row[x * 3 + 2], colour >> 16);
    }
    EXPECT_EQ(row[9] | row[10] | row[11], 0);
  }
}

TEST_F(PictureFileTest, BitmapOfAWorkedExamplePage) {
  auto image = std::make_unique<PageImage>(983, 2500);
  EXPECT_EQ(image->row_bytes(), 2952u);
  WritePicture(std::move(image), Join("page.bmp"), PictureType::Bitmap);
  const std::vector<uint8_t> file = Read(Join("page.bmp"));
  // 2500 rows of 2952 bytes are 7,380,000, the size of the pixel data in the header; the 54 header
  // bytes make the file size.
  ASSERT_EQ(file.size(), 7380054u);
  EXPECT_EQ(U32(file.data() + 2), 7380054u);
  EXPECT_EQ(U32(file.data() + 34), 7380000u);
}

TEST(BmpHeaderTest, RefusesSizesTheHeaderCannotHold) {
  // 54 + 4 * 1073741810 = 0xFFFFFFFE is the largest that fits with 4-byte rows.
  EXPECT_EQ(U32(BmpHeader(1, 1073741810).data() + 2), 0xFFFFFFFEu);
  // One row more makes 4 * 1073741811 + 54 = 4294967298, three above the largest 32-bit number.
  // For 65536 x 65536 the pixel bytes are exactly 3 * 2^32, which would wrap to 0 in 32 bits and
  // look small, so the size must be worked out in wider numbers.
  EXPECT_THROW(BmpHeader(1, 1073741811), std::length_error);
  EXPECT_THROW(BmpHeader(65536, 65536), std::length_error);
  EXPECT_THROW(BmpHeader(INT_MAX, INT_MAX), std::length_error);
  EXPECT_THROW(BmpHeader(-1, 1), std::invalid_argument);
}

// Each type's own limit, told before any picture is made.
TEST(CheckFitsTypeTest, EachTypeHoldsWhatItsFormatCan) {
  using Kind = SaveError::Kind;
  // The bitmap limit counts padded rows: 37837 pixels take 113512 bytes a row and 4,294,953,598 in
  // the file, just under 2^32, while 37838 goes over. With width 0 the rows are empty, so even
  // INT_MAX of them fit.
  const struct {
    int width, height;
    PictureType type;
    // The error kind expected, or empty when the size fits.
    std::optional<Kind> refused;
  } cases[] = {
      {65500, 65500, PictureType::Jpeg, {}},
      {65501, 1, PictureType::Jpeg, Kind::TooLargeForJpeg},
      {1, 65501, PictureType::Jpeg, Kind::TooLargeForJpeg},
      {1, 1073741810, PictureType::Bitmap, {}},  // a file of 0xFFFFFFFE bytes
      {1, 1073741811, PictureType::Bitmap, Kind::TooLargeForBmp},
      {37837, 37837, PictureType::Bitmap, {}},
      {37838, 37838, PictureType::Bitmap, Kind::TooLargeForBmp},
      {60000, 60000, PictureType::Bitmap, Kind::TooLargeForBmp},
      {0, INT_MAX, PictureType::Bitmap, {}},
      {INT_MAX, INT_MAX, PictureType::Png, {}},
      {16383, 16383, PictureType::Webp, {}},
      {16384, 1, PictureType::Webp, Kind::TooLargeForWebp},
      {1, 16384, PictureType::Webp, Kind::TooLargeForWebp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    try {
      CheckFitsType(c.width, c.height, c.type);
      // Reached only when nothing was thrown, so a missing refusal fails here.
      EXPECT_FALSE(c.refused);
    } catch (const SaveError& e) {
      // Has to stop the test, since the next line reads the optional's value.
      ASSERT_TRUE(c.refused);
      EXPECT_EQ(e.kind, *c.refused);
      EXPECT_EQ(e.width, c.width);
      EXPECT_EQ(e.height, c.height);
    }
  }
}

TEST_F(PictureFileTest, EmptyImagesGiveEmptyFiles) {
  const struct { int width, height; } sizes[] = {{0, 5}, {5, 0}, {0, 0}};
  for (PictureType type :
       {PictureType::Bitmap, PictureType::Jpeg, PictureType::Png, PictureType::Webp}) {
    for (const auto& size : sizes) {
      const std::string path = Join("empty");
      // The temporary stream closes at the end of the statement, so the old text is on the disk
      // before the picture is written over it. An empty picture must empty the file, not leave it
      // as it was.
      std::ofstream(path) << "old";
      WritePicture(std::make_unique<PageImage>(size.width, size.height), path, type);
      EXPECT_TRUE(Read(path).empty()) << size.width << "x" << size.height;
      // No helper file may stay beside the picture.
      EXPECT_EQ(Entries(), std::set<std::string>{"empty"});
    }
  }
  EXPECT_TRUE(CompressJpeg(PageImage(0, 7)).empty());
}

TEST_F(PictureFileTest, TheTypeAloneChoosesTheFormat) {
  const struct {
    PictureType type;
    const char* name;
    // The first two bytes of the file. The names carry another type's extension or none, so a
    // writer that went by the name would give the wrong ones.
    std::vector<uint8_t> magic;
  } cases[] = {{PictureType::Bitmap, "a.jpg", {'B', 'M'}},
               {PictureType::Jpeg, "b.bmp", {0xFF, 0xD8}},
               {PictureType::Bitmap, "c", {'B', 'M'}},
               {PictureType::Png, "d.jpg", {0x89, 'P'}},
               {PictureType::Webp, "e.png", {'R', 'I'}}};
  for (const auto& c : cases) {
    WritePicture(FilledImage(5, 4), Join(c.name), c.type);
    const std::vector<uint8_t> file = Read(Join(c.name));
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 2), c.magic) << c.name;
  }
}

TEST_F(PictureFileTest, ReplacesAnExistingFile) {
  // Longer than the new picture's 78 bytes, so writing over it without cutting it would show in
  // the size.
  std::ofstream(Join("p.bmp")) << std::string(500, 'x');
  WritePicture(FilledImage(3, 2), Join("p.bmp"), PictureType::Bitmap);
  EXPECT_EQ(Read(Join("p.bmp")).size(), 78u);
  EXPECT_EQ(Entries(), std::set<std::string>{"p.bmp"});
}

TEST_F(PictureFileTest, TooWideForJpegFailsAndKeepsTheOldFile) {
  std::ofstream(Join("wide.jpg")) << "old picture";
  EXPECT_THROW(
      WritePicture(std::make_unique<PageImage>(65501, 1), Join("wide.jpg"), PictureType::Jpeg),
      std::runtime_error);
  // The refusal must leave the old file's contents alone and put nothing else in the folder.
  const std::vector<uint8_t> old = Read(Join("wide.jpg"));
  EXPECT_EQ(std::string(old.begin(), old.end()), "old picture");
  EXPECT_EQ(Entries(), std::set<std::string>{"wide.jpg"});
  // The compressor refuses the size by itself too, for callers that do not go through
  // WritePicture; 65500 is the last size it takes.
  EXPECT_THROW(CompressJpeg(PageImage(1, 65501)), std::runtime_error);
  EXPECT_FALSE(CompressJpeg(PageImage(65500, 1)).empty());

  // The width is JPEG's limit only: as a bitmap the same image is one row of 196503 bytes, padded
  // to 196504.
  WritePicture(std::make_unique<PageImage>(65501, 1), Join("wide.jpg"), PictureType::Bitmap);
  EXPECT_EQ(Read(Join("wide.jpg")).size(), 54u + 196504u);
}

TEST_F(PictureFileTest, MissingFolderFails) {
  EXPECT_THROW(WritePicture(FilledImage(3, 2), Join("missing/p.bmp"), PictureType::Bitmap),
               std::system_error);
  EXPECT_THROW(WritePicture(FilledImage(3, 2), Join("missing/p.jpg"), PictureType::Jpeg),
               std::system_error);
  EXPECT_THROW(WritePicture(FilledImage(3, 2), Join("missing/p.png"), PictureType::Png),
               std::system_error);
}

// --- PNG ---

TEST_F(PictureFileTest, PngHoldsEveryPixelOfThePageImage) {
  const struct {
    int width, height;
    // Empty braces take the default settings; the last two cases set their own, which may change
    // the file's size but not one pixel.
    PngCompression compression;
  } cases[] = {
      {1, 1, {}},
      {5, 4, {}},      // rows padded in the page image, not in the file
      {2, 70000, {}},  // taller than JPEG allows
      {301, 203, {}},
      {301, 203, {9, 0xF8, 0}},  // every filter, best compression
      {64, 33, {0, 0x08, 0}},    // stored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::unique_ptr<PageImage> image = FilledImage(c.width, c.height);
    {
      // The block ends the file object's life after Commit, before the picture is read back under
      // its name.
      AtomicFile file(Join("p.png"));
      WritePng(*image, file, c.compression);
      file.Commit();
    }
    const testing::PngPicture png = testing::ReadPng(Join("p.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_TRUE(png.rgb24);
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        ASSERT_EQ(png.Pixel(x, y), image->Pixel(x, y)) << x << "," << y;
      }
    }
  }
  // Through the picture writer, with the default settings, into a name of another type.
  WritePicture(FilledImage(40, 30), Join("q.bmp"), PictureType::Png);
  const testing::PngPicture png = testing::ReadPng(Join("q.bmp"));
  ASSERT_TRUE(png.ok);
  // Guards the loop below, which runs over one index: i is column i % 40 of row i / 40.
  ASSERT_EQ(png.width * png.height, 40 * 30);
  for (int i = 0; i < 40 * 30; ++i)
    ASSERT_EQ(png.Pixel(i % 40, i / 40), TestColour(i % 40, i / 40));
  EXPECT_EQ(Entries(), (std::set<std::string>{"p.png", "q.bmp"}));
}

TEST(PictureTypeOfNameTest, TheExtensionInAnyCase) {
  // Only the extension of the last path component counts, and something must stand before its dot:
  // "dir.png/a", "a.png.txt", "apng" and ".png" have no type. A placeholder in the name does not
  // disturb it.
  const struct {
    const char* name;
    std::optional<PictureType> type;
  } cases[] = {
      {"a.bmp", PictureType::Bitmap},
      {"/t/A.BMP", PictureType::Bitmap},
      {"a.jpg", PictureType::Jpeg},
      {"a.JpEg", PictureType::Jpeg},
      {"out-{width}.png", PictureType::Png},
      {"dir/a.PNG", PictureType::Png},
      {"a.webp", PictureType::Webp},
      {"a.WebP", PictureType::Webp},
      {"a.gif", std::nullopt},
      {"a", std::nullopt},
      {".png", std::nullopt},
      {"dir.png/a", std::nullopt},
      {"a.png.txt", std::nullopt},
      {"apng", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PictureTypeOfName(c.name), c.type) << c.name;
}

// --- JPEG ---

struct Segment {
  // The byte after 0xFF; the start and end markers, 0xD8 and 0xD9, have an empty payload.
  uint8_t marker;
  std::vector<uint8_t> payload;  // after the length field
};

// Markers in file order; the entropy-coded data after SOS is skipped.
std::vector<Segment> Segments(const std::vector<uint8_t>& jpeg) {
  std::vector<Segment> segments;
  size_t i = 0;
  while (i + 1 < jpeg.size()) {
    // Between segments there must be a marker. If not, the test is failed and what was found so
    // far is returned, as no further position can be relied on.
    if (jpeg[i] != 0xFF) {
      ADD_FAILURE() << "no marker at " << i;
      break;
    }
    const uint8_t marker = jpeg[i + 1];
    i += 2;
    if (marker == 0xD8 || marker == 0xD9) {
      segments.push_back({marker, {}});
      continue;
    }
    // Big-endian, and it counts its own two bytes: a JFIF header of length 16 has the 14 payload
    // bytes from i + 2 to i + length.
    const size_t length = size_t(jpeg[i]) << 8 | jpeg[i + 1];
    segments.push_back({marker, {jpeg.begin() + i + 2, jpeg.begin() + i + length}});
    i += length;
    if (marker == 0xDA) {
      // Entropy data ends at the first 0xFF not followed by 0 or a restart marker.
      while (i + 1 < jpeg.size() &&
             !(jpeg[i] == 0xFF && jpeg[i + 1] != 0 && (jpeg[i + 1] & 0xF8) != 0xD0)) {
        // A 0xFF in the coded data is followed by a 0 byte, and the restart markers 0xD0 to 0xD7
        // belong to the data, so neither ends the scan.
        ++i;
      }
    }
  }
  return segments;
}

// Entry k is the natural position, row * 8 + column, of the value stored k-th.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The first row of a DQT table (stored in zigzag order) in natural order.
std::vector<int> FirstRow(const std::vector<uint8_t>& table) {
  std::vector<int> row(8);
  for (int k = 0; k < 64; ++k) {
    // Positions below 8 are the first row: table[0], [1], [5], [6], [14], [15], [27] and [28]
    // become columns 0 to 7. The table must hold 64 values, without the id byte before them.
    if (kZigzag[k] < 8) row[kZigzag[k]] = table[k];
  }
  return row;
}

TEST(CompressJpegTest, BaselineJfifWithQuality90Tables) {
  const std::vector<uint8_t> jpeg = CompressJpeg(*FilledImage(64, 48));
  const std::vector<Segment> segments = Segments(jpeg);
  std::vector<uint8_t> markers;
  for (const Segment& s : segments) markers.push_back(s.marker);
  // Start, JFIF header, two quantization tables, a baseline frame (0xC0), four Huffman tables, one
  // scan, end. The tests below find the segments by their place in this order.
  EXPECT_EQ(markers, (std::vector<uint8_t>{0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4,
                                           0xDA, 0xD9}));
  ASSERT_EQ(segments.size(), 11u);
  EXPECT_EQ(jpeg.size() >= 2 && jpeg[jpeg.size() - 2] == 0xFF && jpeg.back() == 0xD9, true);

  // JFIF 1.01, no density unit, 1:1, no thumbnail.
  EXPECT_EQ(segments[1].payload,
            (std::vector<uint8_t>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));

  const std::vector<uint8_t>& luma = segments[2].payload;
  const std::vector<uint8_t>& chroma = segments[3].payload;
  // One byte of precision and table number, then 64 values of 8 bits.
  ASSERT_EQ(luma.size(), 65u);
  ASSERT_EQ(chroma.size(), 65u);
  EXPECT_EQ(luma[0], 0x00);  // 8-bit table 0
  EXPECT_EQ(chroma[0], 0x01);
  // Quality 90 scales the standard tables to 20 percent, rounded: 16 becomes (16 * 20 + 50) / 100
  // = 3 and 61 becomes 12; in the chroma table 99 becomes 20.
  EXPECT_EQ(FirstRow({luma.begin() + 1, luma.end()}), (std::vector<int>{3, 2, 2, 3, 5, 8, 10, 12}));
  EXPECT_EQ(FirstRow({chroma.begin() + 1, chroma.end()}),
            (std::vector<int>{3, 4, 5, 9, 20, 20, 20, 20}));

  // Precision 8, 48 x 64, components 1 (2x2, table 0), 2 and 3 (1x1, table 1).
  EXPECT_EQ(segments[4].payload,
            (std::vector<uint8_t>{8, 0, 48, 0, 64, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
  // DC0, AC0, DC1, AC1.
  const uint8_t classes[] = {0x00, 0x10, 0x01, 0x11};
  // The high four bits are the class, 0 for DC and 1 for AC, the low four the table number.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(segments[5 + i].payload.at(0), classes[i]) << i;
  // The one scan holds all three components together.
  EXPECT_EQ(segments[9].payload.at(0), 3);
}

// Error exits longjmp back to Decode, which owns nothing to destroy.
struct DecodeErrorManager {
  // Must stay the first member: libjpeg knows only a pointer to it, and DecodeErrorExit casts that
  // back to the whole struct.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void DecodeErrorExit(j_common_ptr cinfo) {
  // libjpeg does not expect its error exit to return, and the default one ends the process. The
  // jump makes setjmp in Decode return 1.
  std::longjmp(reinterpret_cast<DecodeErrorManager*>(cinfo->err)->jump, 1);
}

// RGB bytes of a JPEG, top row first; false when it cannot be decoded.
bool Decode(const std::vector<uint8_t>* jpeg, int* width, int* height, std::vector<uint8_t>* rgb) {
  jpeg_decompress_struct cinfo;
  DecodeErrorManager error;
  cinfo.err = jpeg_std_error(&error.pub);
  // After jpeg_std_error, which fills in the default handlers and would overwrite this one.
  error.pub.error_exit = DecodeErrorExit;
  // Set before the first call that can fail. It returns 0 here; after an error control comes back
  // with 1, and the decoder's memory is released before the failure is told.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // The decoder reads straight from the vector, which must stay unchanged until decoding is done.
  jpeg_mem_src(&cinfo, jpeg->data(), static_cast<unsigned long>(jpeg->size()));
  jpeg_read_header(&cinfo, TRUE);
  // Between reading the header, which sets a default colour space, and the start, which fixes it
  // for the output.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  *width = int(cinfo.output_width);
  *height = int(cinfo.output_height);
  rgb->resize(size_t(*width) * *height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // One row a call; the library moves output_scanline on, which gives both the row's place and
    // the end of the loop.
    JSAMPROW row = rgb->data() + size_t(cinfo.output_scanline) * *width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

TEST(CompressJpegTest, KeepsColours) {
  const struct {
    const char* name;
    uint32_t colour;
  } cases[] = {{"red", 0xFF0000}, {"green", 0x00FF00}, {"blue", 0x0000FF}};
  for (const auto& c : cases) {
    // Neither side is a multiple of 16, the block size with halved chroma, so blocks that reach
    // past the picture are part of the test.
    PageImage image(40, 24);
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 40; ++x) SetPixel(image, x, y, c.colour);
    }
    const std::vector<uint8_t> jpeg = CompressJpeg(image);
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(Decode(&jpeg, &width, &height, &rgb)) << c.name;
    ASSERT_EQ(width, 40);
    ASSERT_EQ(height, 24);
    for (size_t i = 0; i < rgb.size(); i += 3) {
      for (int channel = 0; channel < 3; ++channel) {
        // Channel 0 is red, the top byte of the colour: the shift is 16, then 8, then 0. JPEG is
        // lossy, so a full channel need only be above 240 and an empty one below 16.
        const bool full = (c.colour >> (16 - 8 * channel) & 0xFF) != 0;
        if (full) {
          ASSERT_GT(rgb[i + channel], 240) << c.name << " pixel " << i / 3;
        } else {
          ASSERT_LT(rgb[i + channel], 16) << c.name << " pixel " << i / 3;
        }
      }
    }
  }
}

// The same pixels through cjpeg with the same settings give the same bytes.
TEST_F(PictureFileTest, MatchesCjpeg) {
  if (!std::filesystem::exists("/usr/bin/cjpeg")) GTEST_SKIP() << "cjpeg is not installed";
  const struct {
    int width, height, quality;
  } sizes[] = {{37, 29, 90}, {301, 203, 90}, {301, 203, 1}, {64, 40, 55}, {37, 29, 100}};
  for (const auto& size : sizes) {
    SCOPED_TRACE("quality " + std::to_string(size.quality));
    const std::unique_ptr<PageImage> image = FilledImage(size.width, size.height);
    {
      // The inner block closes the stream, so that the whole file is on the disk when cjpeg opens
      // it.
      std::ofstream ppm(Join("in.ppm"), std::ios::binary);
      ppm << "P6\n" << size.width << " " << size.height << "\n255\n";
      for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
          const uint32_t colour = image->Pixel(x, y);
          // PPM wants red first and the top row first, the reverse of the page image's buffer in
          // both; Pixel() hides the row order.
          const char rgb[3] = {char(colour >> 16), char(colour >> 8), char(colour)};
          ppm.write(rgb, 3);
        }
      }
    }
    // The float transform must match the compressor's for equal bytes. -baseline holds table
    // values to 255, which matters at quality 1, where they would otherwise be far larger.
    const std::string command = "/usr/bin/cjpeg -quality " + std::to_string(size.quality) +
                                " -baseline -dct float -outfile " + Join("out.jpg") + " " +
                                Join("in.ppm");
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Quality 90 goes through the default argument, so a changed default breaks the comparison
    // too.
    const std::vector<uint8_t> ours =
        size.quality == 90 ? CompressJpeg(*image) : CompressJpeg(*image, size.quality);
    EXPECT_EQ(ours, Read(Join("out.jpg"))) << size.width << "x" << size.height;
    // Only the large picture at a high quality is sure to pass 8192 bytes; the small ones and
    // quality 1 are left out.
    if (size.width > 100 && size.quality > 50) {
      EXPECT_GT(ours.size(), 8192u);  // the memory destination's buffer grew
    }
  }
}

}  // namespace
}  // namespace vidrelle::capture
