// Parsing the command line, the default width and the output names.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_folder.h"

namespace vidrelle {
namespace {

using Kind = CommandLine::Kind;
using capture::PictureType;

TEST(CommandLineTest, AcceptedRequests) {
  const struct {
    std::vector<std::string> args;
    Kind kind;
    PictureType type;
    std::vector<int> widths;
    double wait;
    std::string output, address;
    bool verbose = false;
  } cases[] = {
      {{}, Kind::Window, PictureType::Png, {}, 60, "", ""},
      {{"--help"}, Kind::Help, PictureType::Png, {}, 60, "", ""},
      {{"--version"}, Kind::Version, PictureType::Png, {}, 60, "", ""},
      {{"--output", "a.gif", "--help"}, Kind::Help, PictureType::Png, {}, 60, "a.gif", ""},
      {{"--output", "a.png", "x.html"}, Kind::Capture, PictureType::Png, {}, 60, "a.png", "x.html"},
      {{"--output=b.JPG", "--width=1024", "--wait", "2.5", "https://e.org/"},
       Kind::Capture,
       PictureType::Jpeg,
       {1024},
       2.5,
       "b.JPG",
       "https://e.org/"},
      {{"--width", "1400,1024,640", "--output", "o-{width}.bmp", "--", "-odd"},
       Kind::Capture,
       PictureType::Bitmap,
       {1400, 1024, 640},
       60,
       "o-{width}.bmp",
       "-odd"},
      {{"--output", "c.jpeg", "--width", "20,2000,2048,2560", "--width", "2560", "/p"},
       Kind::Capture,
       PictureType::Jpeg,
       {2560},
       60,
       "c.jpeg",
       "/p"},
      {{"--output", "{width}.png", "--width", "800,800", "p"},
       Kind::Capture,
       PictureType::Png,
       {800, 800},
       60,
       "{width}.png",
       "p"},
      {{"--verbose", "--output", "v.png", "p"},
       Kind::Capture,
       PictureType::Png,
       {},
       60,
       "v.png",
       "p",
       true},
      // Names that only look like a script address: a host and a path.
      {{"--output", "j.png", "javascript.example.org/x"},
       Kind::Capture,
       PictureType::Png,
       {},
       60,
       "j.png",
       "javascript.example.org/x"},
      {{"--output", "j.png", "/tmp/javascript:x"},
       Kind::Capture,
       PictureType::Png,
       {},
       60,
       "j.png",
       "/tmp/javascript:x"},
  };
  for (const auto& c : cases) {
    const CommandLine parsed = ParseCommandLine(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ASSERT_EQ(parsed.kind, c.kind) << parsed.error;
    if (c.kind != Kind::Capture) continue;
    EXPECT_EQ(parsed.request.type, c.type);
    EXPECT_EQ(parsed.request.widths, c.widths);
    EXPECT_EQ(parsed.request.wait_seconds, c.wait);
    EXPECT_EQ(parsed.request.output, c.output);
    EXPECT_EQ(parsed.request.address, c.address);
    EXPECT_EQ(parsed.request.verbose, c.verbose);
  }
}

TEST(CommandLineTest, RefusedRequestsSayWhy) {
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--output", "a.png", "--width", "19", "p"}, "“19”"},
      {{"--output", "a.png", "--width", "2001", "p"}, "“2001”"},
      {{"--output", "a.png", "--width", "2100", "p"}, "“2100”"},
      {{"--output", "a.png", "--width", "0x400", "p"}, "“0x400”"},
      {{"--output", "a.png", "--width", " 800", "p"}, "“ 800”"},
      {{"--output", "a.png", "--width", "1024,", "p"}, "“1024,”"},
      {{"--output", "a.png", "--width", "", "p"}, "宽度"},
      {{"--output", "a.gif", "p"}, "“a.gif”"},
      {{"--output", "png", "p"}, "“png”"},
      {{"--output", "a.png"}, "地址"},
      {{"p"}, "--output"},
      {{"--output", "a.png", "p", "q"}, "q"},
      {{"--output"}, "--output"},
      {{"--output", "a.png", "--frobnicate", "p"}, "--frobnicate"},
      {{"-o", "a.png", "p"}, "-o"},
      {{"--output", "a.png", "--width", "1400,1024", "p"}, "{width}"},
      {{"--output", "a.png", "--wait", "0", "p"}, "“0”"},
      {{"--output", "a.png", "--wait", "-1", "p"}, "“-1”"},
      {{"--output", "a.png", "--wait", "soon", "p"}, "“soon”"},
      {{"--output", "a.png", "--wait", "3601", "p"}, "“3601”"},
      {{"--help=yes"}, "--help"},
      {{"--verbose=yes", "--output", "a.png", "p"}, "--verbose"},
      // A script address loads no page: refused at once rather than waited for.
      {{"--output", "a.png", "javascript:alert(1)"}, "“javascript:alert(1)”"},
      {{"--output", "a.png", " JavaScript:void(0)"}, "javascript: 地址"},
      {{"--output", "a.png", "JAVASCRIPT:history.back()"}, "javascript: 地址"},
  };
  for (const auto& c : cases) {
    const CommandLine parsed = ParseCommandLine(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ASSERT_EQ(parsed.kind, Kind::Error);
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
  }
}

TEST(CommandLineTest, ScaleAndSelector) {
  const struct {
    std::vector<std::string> args;
    int scale;
    std::string selector;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"--output", "a.png", "p"}, 1, "", ""},
      {{"--scale", "2", "--output", "a.png", "p"}, 2, "", ""},
      {{"--scale=3", "--output", "a.png", "--scale", "1", "p"}, 1, "", ""},
      {{"--output", "a.png", "--selector", "#main > p", "p"}, 1, "#main > p", ""},
      {{"--selector=a[href='x=y']", "--scale=2", "--output", "a.png", "p"}, 2, "a[href='x=y']", ""},
      {{"--output", "a.png", "--scale", "4", "p"}, 0, "", "“4”"},
      {{"--output", "a.png", "--scale", "0", "p"}, 0, "", "“0”"},
      {{"--output", "a.png", "--scale", "2.0", "p"}, 0, "", "“2.0”"},
      {{"--output", "a.png", "--scale=", "p"}, 0, "", "“”"},
      {{"--output", "a.png", "p", "--scale"}, 0, "", "--scale"},
      {{"--output", "a.png", "--selector", "", "p"}, 0, "", "--selector"},
  };
  for (const auto& c : cases) {
    const CommandLine parsed = ParseCommandLine(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    if (!c.error.empty()) {
      ASSERT_EQ(parsed.kind, Kind::Error);
      EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
      continue;
    }
    ASSERT_EQ(parsed.kind, Kind::Capture) << parsed.error;
    EXPECT_EQ(parsed.request.scale, c.scale);
    EXPECT_EQ(parsed.request.selector, c.selector);
  }
}

TEST(CommandLineTest, WidthsAreThePresetsAndTheCustomRange) {
  for (int width : {20, 21, 640, 1999, 2000, 2048, 2560}) EXPECT_TRUE(IsCaptureWidth(width));
  for (int width : {-1, 0, 19, 2001, 2047, 2100, 2561}) EXPECT_FALSE(IsCaptureWidth(width));
}

TEST(CommandLineTest, DefaultWidthIsTheStoredPreset) {
  testing::TempFolder folder("command_line_test.");
  const std::string path = folder.Join("Latiscope.ini");
  const struct {
    const char* contents;  // nullptr: no file
    int width;
  } cases[] = {{nullptr, 1400},
               {"[ScreenWidth]\r\nDefault=3\r\n", 640},
               {"[screenwidth]\nDEFAULT=6\n", 2560},
               {"[ScreenWidth]\nDefault=0x2\n", 800},
               {"[ScreenWidth]\nDefault=7\n", 1400},
               {"[ScreenWidth]\nDefault=-1\n", 1400},
               {"[ScreenWidth]\nDefault=abc\n", 1400},
               {"[FirstPage]\nFirstPage=x\n", 1400}};
  for (const auto& c : cases) {
    std::remove(path.c_str());
    if (c.contents) testing::TempFolder::WriteFile(path, c.contents);
    EXPECT_EQ(StoredPresetWidth(path), c.width) << (c.contents ? c.contents : "no file");
  }
}

TEST(CommandLineTest, OutputNameForEachWidth) {
  const struct {
    const char* pattern;
    int width;
    const char* path;
  } cases[] = {{"p-{width}.png", 1024, "p-1024.png"},
               {"{width}/{width}.jpg", 640, "640/640.jpg"},
               {"plain.bmp", 20, "plain.bmp"},
               {"{Width}{width", 800, "{Width}{width"}};
  for (const auto& c : cases) EXPECT_EQ(OutputPathForWidth(c.pattern, c.width), c.path);
}

}  // namespace
}  // namespace vidrelle
