// Parsing the command line, the default width and the output names.
#include "app/command_line.h"
#include "app/cookie_file.h"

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

TEST(CommandLineTest, PageStepsAndIdentity) {
  using Scheme = CaptureRequest::ColorScheme;
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const std::vector<std::string> args = {
      "--output", "a.png", "--hide", "#banner", "--hide=.chat, .ad", "--style", "s.css",
      "--script=run.js", "--delay", "0", "--delay", "1.5", "--wait-for", "#chart svg",
      "--user-agent", "Test/1 (X11)", "--header", "Accept-Language:  zh-CN ",
      "--header=X-Empty:", "--header", "X-Tab: a\tb", "--cookies", "c.txt",
      "--color-scheme", "dark", "p"};
  const CommandLine parsed = ParseCommandLine(args);
  ASSERT_EQ(parsed.kind, Kind::Capture) << parsed.error;
  const CaptureRequest& r = parsed.request;
  EXPECT_EQ(r.hide, (std::vector<std::string>{"#banner", ".chat, .ad"}));
  EXPECT_EQ(r.style_file, "s.css");
  EXPECT_EQ(r.script_file, "run.js");
  EXPECT_EQ(r.delay_seconds, 1.5);
  EXPECT_EQ(r.wait_for, "#chart svg");
  EXPECT_EQ(r.user_agent, "Test/1 (X11)");
  EXPECT_EQ(r.headers,
            (Headers{{"Accept-Language", "zh-CN"}, {"X-Empty", ""}, {"X-Tab", "a\tb"}}));
  EXPECT_EQ(r.cookies_file, "c.txt");
  EXPECT_EQ(r.color_scheme, Scheme::Dark);
  EXPECT_EQ(ParseCommandLine({"--output", "a.png", "--color-scheme=light", "p"})
                .request.color_scheme,
            Scheme::Light);
  const CaptureRequest plain = ParseCommandLine({"--output", "a.png", "p"}).request;
  EXPECT_EQ(plain.color_scheme, Scheme::Default);
  EXPECT_EQ(plain.delay_seconds, 0);
  EXPECT_TRUE(plain.hide.empty() && plain.headers.empty() && plain.wait_for.empty());
}

TEST(CommandLineTest, RefusedPageStepsAndIdentitySayWhy) {
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--hide", ""}, "--hide"},
      {{"--wait-for", " "}, "--wait-for"},
      {{"--style", ""}, "--style"},
      {{"--script="}, "--script"},
      {{"--cookies", ""}, "--cookies"},
      {{"--delay", "-1"}, "“-1”"},
      {{"--delay", "3601"}, "“3601”"},
      {{"--delay", "soon"}, "“soon”"},
      {{"--user-agent", ""}, "--user-agent"},
      {{"--user-agent", "A\r\nX-Evil: 1"}, "用户代理"},
      {{"--header", "NoColon"}, "“NoColon”"},
      {{"--header", ": v"}, "“: v”"},
      {{"--header", "Bad Name: v"}, "“Bad Name: v”"},
      {{"--header", "X-A: v\r\nX-B: w"}, "请求头"},
      {{"--header", "X-A: v\nw"}, "请求头"},
      {{"--header", "X-A: v\x7f"}, "请求头"},
      {{"--header", "X-\xc3\xa9: v"}, "请求头"},
      {{"--color-scheme", "blue"}, "“blue”"},
      {{"--color-scheme"}, "--color-scheme"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--output", "a.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (args.size() > 3) args.push_back("p");
    const CommandLine parsed = ParseCommandLine(args);
    SCOPED_TRACE(::testing::PrintToString(args));
    ASSERT_EQ(parsed.kind, Kind::Error);
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
  }
}

TEST(CookieFileTest, ReadsWhatOtherToolsWriteAndWritesItBackInOrder) {
  const std::string file =
      "# Netscape HTTP Cookie File\n"
      "\n"
      "example.org\tFALSE\t/\tFALSE\t0\tsession\ts1\r\n"
      ".example.org\tTRUE\t/a\tTRUE\t2000000000\tkept\tv\twith tab\n"
      "#HttpOnly_shop.example\tTRUE\t/\tFALSE\t1900000000\tid\t42\n"
      "# a comment\ttab\t/\tFALSE\t0\tx\ty\n"
      "short\tFALSE\t/\tFALSE\t0\tname\n"
      "bad.expiry\tFALSE\t/\tFALSE\tsoon\tname\tv\n"
      "empty.value\tFALSE\t/\tFALSE\t0\tname\t\n";
  const std::vector<Cookie> expected = {
      {"example.org", "/", false, false, 0, "session", "s1"},
      {".example.org", "/a", true, false, 2000000000, "kept", "v\twith tab"},
      {".shop.example", "/", false, true, 1900000000, "id", "42"},
      {"empty.value", "/", false, false, 0, "name", ""},
  };
  EXPECT_EQ(ParseCookieFile(file), expected);
  const std::string written = CookieFileText(expected);
  EXPECT_EQ(written,
            "# Netscape HTTP Cookie File\n"
            ".example.org\tTRUE\t/a\tTRUE\t2000000000\tkept\tv\twith tab\n"
            "#HttpOnly_.shop.example\tTRUE\t/\tFALSE\t1900000000\tid\t42\n"
            "empty.value\tFALSE\t/\tFALSE\t0\tname\t\n"
            "example.org\tFALSE\t/\tFALSE\t0\tsession\ts1\n");
  std::vector<Cookie> sorted = ParseCookieFile(written);
  EXPECT_EQ(CookieFileText(sorted), written);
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
