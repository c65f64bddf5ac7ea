// The picture options of the command line on the program itself: the real
// engine, a local page, files in a temporary folder.
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "png_read.h"
#include "program_run.h"
#include "program_test.h"
#include "temp_folder.h"

namespace vidrelle {
namespace {

using testing::OwnLines;
using testing::ProgramRun;
using testing::TempFolder;

// Bands of colour and some text: flat areas and edges, 628 x 1240 at 640.
constexpr char kPage[] =
    "<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
    "html,body{margin:0} div{height:310px;font:20px sans-serif}</style></head><body>"
    "<div style='background:#c03020'>Vidrelle 图片</div><div style='background:#2050e0'>b</div>"
    "<div style='background:linear-gradient(90deg,#fff,#093)'>c</div><div>d</div></body></html>";

// Runs the built program on one small page that the constructor writes, and compares what it
// leaves in files, on standard output and on standard error. The base class is built before page_,
// so its Page(name, text) can already be used to initialise it. The using declaration is needed
// because the Page() below would otherwise hide that overload.
class PictureOptionsTest : public testing::ProgramTest {
 protected:
  PictureOptionsTest() : ProgramTest("picture_options"), page_(Page("page.html", kPage)) {}
  using ProgramTest::Page;
  const std::string& Page() const { return page_; }
  // The page's pixels, from a PNG the program writes.
  testing::PngPicture Reference() {
    const ProgramRun run = Program({"--output", File("reference.png"), Page()});
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one. Callers check png.ok instead.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return testing::ReadPng(File("reference.png"));
  }

  const std::string page_;
};

// The JPEG at each quality is what cjpeg makes of the same pixels with the
// same settings, to a file and to standard output alike.
TEST_F(PictureOptionsTest, QualityIsCjpegsQuality) {
  if (!std::filesystem::exists("/usr/bin/cjpeg")) GTEST_SKIP() << "cjpeg is not installed";
  const testing::PngPicture png = Reference();
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, 628);
  {
    // The block closes the stream, so the whole file is written before cjpeg reads it. P6 is the
    // binary form of PPM: width, height and the highest sample value as text, then the raw RGB
    // bytes.
    std::ofstream ppm(File("page.ppm"), std::ios::binary);
    ppm << "P6\n" << png.width << " " << png.height << "\n255\n";
    ppm.write(reinterpret_cast<const char*>(png.rgb.data()), std::streamsize(png.rgb.size()));
  }
  const struct {
    std::vector<std::string> args;
    // The quality cjpeg is told to use. The first case passes no --quality to the program and so
    // fixes its default at 90.
    int quality;
  } cases[] = {{{"--output", File("default.jpg")}, 90},
               {{"--output", File("q40.jpg"), "--quality", "40"}, 40},
               {{"--output", File("q100.jpeg"), "--quality=100"}, 100},
               {{"--quality", "7", "--output", "-", "--type", "jpeg"}, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    std::vector<std::string> args = c.args;
    args.push_back(Page());
    const ProgramRun run = Program(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string cjpeg = File("cjpeg.jpg");
    // Baseline and the floating-point DCT are named because the comparison is of bytes: another
    // DCT method may round differently and give another file from the same pixels.
    const std::string command = "/usr/bin/cjpeg -quality " + std::to_string(c.quality) +
                                " -baseline -dct float -outfile " + cjpeg + " " + File("page.ppm");
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Finds the value after --output, which is present in every case. For "-" the picture is taken
    // from the captured standard output, otherwise from the named file.
    const auto output = std::find(c.args.begin(), c.args.end(), "--output") + 1;
    const std::string ours = *output == "-" ? run.out : TempFolder::ReadFile(*output);
    EXPECT_TRUE(ours == TempFolder::ReadFile(cjpeg)) << ours.size();
  }
}

// WebP is lossless by default, every pixel as the PNG has it, and lossy with a
// quality; the JSON line tells the size and bytes of what was written.
TEST_F(PictureOptionsTest, WebpLosslessOrLossy) {
  const testing::PngPicture png = Reference();
  ASSERT_TRUE(png.ok);
  for (const char* quality : {"", "60"}) {
    SCOPED_TRACE(quality);
    const std::string path = File(std::string("page") + quality + ".webp");
    std::vector<std::string> args = {"--json", "--output", path, Page()};
    // Only a text that is not empty adds the option, and it goes in front, so the page stays the
    // last argument.
    if (*quality) args.insert(args.begin(), {"--quality", quality});
    const ProgramRun run = Program(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string webp = TempFolder::ReadFile(path);
    // The fields are looked for as one run of text, in this order. The comma at the end makes the
    // byte count match whole: without it 123 would also be found in 1234.
    EXPECT_NE(
        run.out.find("\"picture_width\":628,\"picture_height\":" + std::to_string(png.height) +
                     ",\"bytes\":" + std::to_string(webp.size()) + ","),
        std::string::npos)
        << run.out;
    WebPBitstreamFeatures features;
    const auto* data = reinterpret_cast<const uint8_t*>(webp.data());
    ASSERT_EQ(WebPGetFeatures(data, webp.size(), &features), VP8_STATUS_OK);
    EXPECT_EQ(features.format, *quality ? 1 : 2);  // lossy, lossless
    EXPECT_FALSE(features.has_alpha);
    int width = 0, height = 0;
    uint8_t* rgb = WebPDecodeRGB(data, webp.size(), &width, &height);
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(width, png.width);
    ASSERT_EQ(height, png.height);
    // Reads as many bytes from the decoded buffer as the PNG has, which is why both sizes are
    // asserted first. The result is kept so that the buffer can be freed before the check.
    const bool same = std::equal(png.rgb.begin(), png.rgb.end(), rgb);
    WebPFree(rgb);
    // Works both ways: without a quality each byte must match, and with one at least one must
    // differ, which shows that the option had an effect.
    EXPECT_EQ(same, !*quality);
  }
}

// Standard output carries the bytes of the file and nothing else, for each type.
TEST_F(PictureOptionsTest, StandardOutputCarriesOnlyThePicture) {
  const struct {
    const char* type;
    const char* file;
  } cases[] = {{nullptr, "a.png"},
               {"png", "b.png"},
               {"jpeg", "c.jpg"},
               {"bmp", "d.bmp"},
               {"webp", "e.webp"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(Program({"--output", File(c.file), Page()}).exit_code, 0);
    std::vector<std::string> args = {"--output", "-", Page()};
    // Put before the last argument, so that the page stays at the end.
    if (c.type) args.insert(args.end() - 1, {"--type", c.type});
    const ProgramRun run = Program(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out == TempFolder::ReadFile(File(c.file))) << run.out.size();
    EXPECT_EQ(OwnLines(run.err), std::vector<std::string>{});
  }
}

// A stream that cannot take the picture fails the run with a message.
TEST_F(PictureOptionsTest, AStreamThatCannotTakeThePictureFailsTheRun) {
  const std::string program = VIDRELLE_BINARY;
  const struct {
    const char* redirect;
    const char* says;
  } cases[] = {{"| true", "Broken pipe"}, {"> /dev/full", "磁盘已满"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirect);
    // The status wanted is that of the program, not of the command after the pipe: with "| true"
    // the pipeline itself would report 0. PIPESTATUS[0] is the first command's status in both
    // cases.
    const std::string command = "XDG_CONFIG_HOME='" + File("config") + "' '" + program +
                                "' --width 640 --output - --type png '" + Page() + "' 2>'" +
                                File("err") + "' " + c.redirect + "; echo ${PIPESTATUS[0]} >'" +
                                File("rc") + "'";
    // PIPESTATUS belongs to bash, while std::system uses sh, so the command goes into a script
    // that bash runs.
    TempFolder::WriteFile(File("run.sh"), command + "\n");
    ASSERT_EQ(std::system(("bash '" + File("run.sh") + "'").c_str()), 0);
    // The file holds the status as echo wrote it, with its newline.
    EXPECT_EQ(TempFolder::ReadFile(File("rc")), "1\n");
    const std::string err = TempFolder::ReadFile(File("err"));
    EXPECT_NE(err.find("vidrelle：-：图片没有保存："), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // The message for a finished save must not appear beside the failure.
    EXPECT_EQ(err.find("已保存"), std::string::npos) << err;
  }
}

// A page too tall for WebP is told before it is rendered; nothing is written.
TEST_F(PictureOptionsTest, WebpLimitIsTold) {
  TempFolder::WriteFile(File("tall.html"),
                        "<html><body style='margin:0'><div style='height:17000px'></div></body>");
  // The page is 17000 pixels tall, past the 16383 a WebP side may have, while its width of 628 is
  // within it.
  const ProgramRun run = Program({"--output", File("tall.webp"), "file://" + File("tall.html")});
  EXPECT_EQ(run.exit_code, 1);
  ASSERT_EQ(OwnLines(run.err).size(), 1u) << run.err;
  EXPECT_NE(OwnLines(run.err)[0].find("628 × 17000 像素，超出了 WebP 格式每边 16383 像素的上限"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(File("tall.webp")));
}

// Each wrong use of the options is refused in one line before anything loads.
TEST_F(PictureOptionsTest, WrongOptionsAreRefusedBeforeAnythingLoads) {
  const std::string page = Page();
  // Two entries in the list, so --input asks for more than one picture, like the second page and
  // the second width in the other cases.
  TempFolder::WriteFile(File("list.txt"), page + "\n" + page + "\n");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--output", File("a.jpg"), "--quality", "0"}, "质量 “0” 不可用：请给出 1 到 100"},
      {{"--output", File("a.jpg"), "--quality", "101"}, "“101”"},
      {{"--output", File("a.jpg"), "--quality", "9x"}, "“9x”"},
      {{"--output", File("a.jpg"), "--quality="}, "“”"},
      {{"--output", File("a.png"), "--quality", "80"}, "--quality 只用于 JPEG 和 WebP"},
      {{"--output", File("a.bmp"), "--quality", "80"}, "--quality 只用于 JPEG 和 WebP"},
      {{"--output", "-", "--type", "png", "--quality", "80"}, "--quality 只用于"},
      {{"--output", "-", "--type", "gif"}, "图片类型 “gif” 不可用：请用 png、jpeg、bmp 或 webp"},
      {{"--output", "-", "--type", "jpg"}, "“jpg”"},
      {{"--output", File("a.png"), "--type", "png"}, "--type 只用于 --output -"},
      {{"--output", "-", "--json"}, "--output - 不能与 --json 同用"},
      {{"--output", "-", page}, "--output - 只能写一张图片"},
      {{"--output", "-", "--width", "640,800"}, "--output - 只能写一张图片"},
      {{"--output", "-", "--input", File("list.txt")}, "--output - 只能写一张图片"},
      {{"--output", File("a.gif")}, "扩展名须为 .bmp、.jpg、.jpeg、.png 或 .webp"},
  };
  // Taken after the list is written, so that the comparison at the end sees only what the refused
  // runs leave behind.
  const std::set<std::string> before = files_.Entries();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    // A page is added unless a list supplies them. The case that already names the page therefore
    // ends up with two.
    if (std::find(args.begin(), args.end(), "--input") == args.end()) args.push_back(page);
    const ProgramRun run = Program(args);
    // Wrong usage ends with 2, unlike the 1 of a run that started and could not save its picture.
    EXPECT_EQ(run.exit_code, 2);
    ASSERT_EQ(OwnLines(run.err).size(), 1u) << run.err;
    EXPECT_NE(OwnLines(run.err)[0].find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // No refused run may have created a file, not even an empty one under the name given to
  // --output.
  EXPECT_EQ(files_.Entries(), before);
}

}  // namespace
}  // namespace vidrelle
