// The program run from the command line, as a script runs it: the real binary,
// the real engine, local pages and a loopback server, files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "page_script_gtk.h"
#include "png_read.h"
#include "program_run.h"
#include "temp_folder.h"
#include "web_process_watch.h"

namespace vidrelle {
namespace {

using testing::OtherLines;
using testing::OwnLines;
using testing::ProgramRun;
using testing::RunProgram;
using testing::Streams;
using testing::TempFolder;

// 60 blocks of 100 x 200 that wrap with the view's width, so the page's height
// tells the width it was laid out at; each block has its own colour.
constexpr int kBlocks = 60;
uint32_t BlockColour(int i) {
  return uint32_t((i * 53 % 256) << 16 | (i * 97 % 256) << 8 | (255 - i * 4));
}

std::string BlockPage(int blocks = kBlocks) {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
      "html,body{margin:0;padding:0} div{float:left;width:100px;height:200px}"
      "</style></head><body>";
  char colour[16];
  for (int i = 0; i < blocks; ++i) {
    std::snprintf(colour, sizeof(colour), "#%06x", BlockColour(i));
    html += std::string("<div style='background:") + colour + "'></div>";
  }
  return html + "</body></html>";
}

// The page of `blocks` laid out in a web view of `view` pixels: width and height.
std::pair<int, int> PageSize(int view, int blocks = kBlocks) {
  const int per_row = view / 100;
  return {view, (blocks + per_row - 1) / per_row * 200};
}

// Colour of the block whose top left corner holds the pixel, for pixel (x, y).
uint32_t ExpectedAt(int view, int x, int y) {
  const int per_row = view / 100;
  if (x >= per_row * 100) return 0xFFFFFF;
  const int i = y / 200 * per_row + x / 100;
  return i < kBlocks ? BlockColour(i) : 0xFFFFFF;
}

// A file's bytes and change time, to see that nothing touched it.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> state;
  if (!std::filesystem::exists(folder)) return state;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat st {};
    stat(entry.path().c_str(), &st);
    state[entry.path().string()] =
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
        std::to_string(st.st_mode) + " " +
        (entry.is_regular_file() ? TempFolder::ReadFile(entry.path().string()) : "");
  }
  return state;
}

// A server for the program, on a thread of its own since this one blocks while
// the program runs: "/missing" answers 404 with a page, "/hang" never answers,
// "/page" with the block page, and the paths Blocks gives with block pages of
// their own; `on_request` hears of every request.
class PageServer : public testing::LoopbackServer {
 public:
  explicit PageServer(std::function<void()> on_request = [] {})
      : LoopbackServer(Serving::OwnThread), on_request_(std::move(on_request)) {
    Serve("/missing", 404, "<html><body><h1>Not here</h1></body></html>");
    Handle("/hang", [this](const Request&) {
      on_request_();
      Reply never;
      never.hold = true;
      return never;
    });
    Serve("/page", 200, BlockPage());
  }

  // The address of a page of `count` blocks.
  std::string Blocks(int count) {
    const std::string path = "/blocks/" + std::to_string(count);
    Serve(path, 200, BlockPage(count));
    return Url(path);
  }

 private:
  void Serve(const std::string& path, int status, const std::string& body) {
    Handle(path, [this, status, body](const Request&) {
      on_request_();
      return Reply{status, {{"Content-Type", "text/html; charset=utf-8"}}, body};
    });
  }

  std::function<void()> on_request_;
};

class CommandLineTest : public ::testing::Test {
 protected:
  CommandLineTest() {
    TempFolder::WriteFile(files_.Join("blocks.html"), BlockPage());
    env_["XDG_CONFIG_HOME"] = config_.path();
  }
  std::string Page() const { return "file://" + files_.Join("blocks.html"); }
  std::string Out(const std::string& name) const { return files_.Join(name); }
  ProgramRun Program(const std::vector<std::string>& args) const { return RunProgram(args, env_); }

  TempFolder files_{"command_line_files."};
  TempFolder config_{"command_line_config."};
  std::map<std::string, std::string> env_;
};

TEST_F(CommandLineTest, WritesEachTypeAtEachWidthWithThePageSize) {
  for (const char* extension : {"png", "bmp", "jpg"}) {
    SCOPED_TRACE(extension);
    const std::string pattern = Out(std::string("page-{width}.") + extension);
    const ProgramRun run = Program({"--output", pattern, "--width", "1024,640", Page()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(OwnLines(run.err), std::vector<std::string>{});
    for (int width : {1024, 640}) {
      const std::string path = Out("page-" + std::to_string(width) + "." + extension);
      EXPECT_NE(run.out.find(path), std::string::npos) << run.out;
      // The web view is the simulated width - 12: the screen's borders and the frame.
      const int view = width - 12;
      const auto [page_width, page_height] = PageSize(view);
      // Each file read as the type its extension says; the PNG compared exactly.
      std::vector<uint8_t> head(4);
      std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(head.data()), 4);
      if (std::string(extension) == "png") {
        const testing::PngPicture png = testing::ReadPng(path);
        ASSERT_TRUE(png.ok) << path;
        EXPECT_TRUE(png.rgb24);
        ASSERT_EQ(png.width, page_width);
        ASSERT_EQ(png.height, page_height);
        int bad = 0;
        for (int y = 5; y < page_height; y += 50) {
          for (int x = 5; x < page_width; x += 50) {
            if (png.Pixel(x, y) != ExpectedAt(view, x, y) && bad++ < 5) {
              ADD_FAILURE() << x << "," << y << ": " << std::hex << png.Pixel(x, y);
            }
          }
        }
      } else if (std::string(extension) == "bmp") {
        ASSERT_EQ(head[0], 'B');
        int32_t size[2] = {0, 0};
        std::ifstream(path, std::ios::binary).seekg(18).read(reinterpret_cast<char*>(size), 8);
        EXPECT_EQ(size[0], page_width);
        EXPECT_EQ(size[1], page_height);
      } else {
        ASSERT_EQ(head[0], 0xFF);
        ASSERT_EQ(head[1], 0xD8);
        // The frame header gives height then width, big-endian.
        const std::string jpeg = TempFolder::ReadFile(path);
        const size_t sof = jpeg.find("\xFF\xC0");
        ASSERT_NE(sof, std::string::npos);
        const auto byte = [&](size_t i) { return int(uint8_t(jpeg[sof + i])); };
        EXPECT_EQ(byte(5) << 8 | byte(6), page_height);
        EXPECT_EQ(byte(7) << 8 | byte(8), page_width);
      }
    }
  }
}

TEST_F(CommandLineTest, RefusalsExitNonZeroWithAMessageAndWriteNothing) {
  std::string refused;  // nothing listens there once the server is gone
  {
    PageServer server;
    refused = server.Url("/");
  }
  const struct {
    std::vector<std::string> args;
    std::string says;
    std::map<std::string, std::string> env;
  } cases[] = {
      {{"--output", "OUT/p.png", "--width", "19", "PAGE"}, "“19”", {}},
      {{"--output", "OUT/p.png", "--width", "3000", "PAGE"}, "“3000”", {}},
      {{"--output", "OUT/p.gif", "PAGE"}, ".png", {}},
      {{"--output", "OUT/p.png"}, "地址", {}},
      {{"--output", "OUT/p.png", "--bogus", "PAGE"}, "--bogus", {}},
      {{"--output", "OUT/p.png", "file:///no/such/page.html"}, "file:///no/such/page.html", {}},
      {{"--output", "OUT/p.png", refused}, refused, {}},
      {{"--output", "OUT/p.png", "http://127.0.0.1:9/"}, "127.0.0.1:9", {}},  // a port refused
      // No display, and no X server to be had for one.
      {{"--output", "OUT/p.png", "PAGE"},
       "Xvfb",
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"PATH", "OUT"}}},
      // Refused at once: such an address runs a script and loads no page.
      {{"--output", "OUT/p.png", "javascript:alert(1)"}, "javascript: 地址", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    for (std::string arg : c.args) {
      if (arg == "PAGE") arg = Page();
      if (arg.rfind("OUT/", 0) == 0) arg = Out(arg.substr(4));
      args.push_back(arg);
    }
    SCOPED_TRACE(::testing::PrintToString(args));
    std::map<std::string, std::string> env = env_;
    for (const auto& [name, value] : c.env) env[name] = value == "OUT" ? files_.path() : value;
    const ProgramRun run = RunProgram(args, env);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("vidrelle：", 0), 0u) << run.err;
    EXPECT_EQ(files_.Entries(), std::set<std::string>{"blocks.html"});
  }
}

// Where no accessibility bus can be reached and the site data cannot be kept,
// the libraries and the engine's processes have their say; the standard error
// output still carries the program's own lines only.
TEST_F(CommandLineTest, StandardErrorCarriesOnlyTheProgramsOwnLines) {
  std::map<std::string, std::string> env = env_;
  env["NO_AT_BRIDGE"] = "";
  env["WEBKIT_A11Y_BUS_ADDRESS"] = "";
  env["AT_SPI_BUS_ADDRESS"] = "unix:path=" + files_.Join("no-accessibility-bus");
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + files_.Join("no-session-bus");
  // The cookie file is a folder: the engine cannot open it.
  std::filesystem::create_directories(config_.Join("data/vidrelle/cookies.sqlite"));
  env["XDG_DATA_HOME"] = config_.Join("data");
  env["XDG_CACHE_HOME"] = config_.Join("cache");
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> own;
  } cases[] = {
      {{"--output", Out("quiet.png"), Page()}, 0, {}},
      {{"--output", Out("quiet.png"), "file:///no/such/page.html"},
       1,
       {"vidrelle：无法载入 file:///no/such/page.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProgramRun run = RunProgram(c.args, env);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(OtherLines(run.err), std::vector<std::string>{}) << run.err;
    const std::vector<std::string> own = OwnLines(run.err);
    ASSERT_EQ(own.size(), c.own.size()) << run.err;
    for (size_t i = 0; i < own.size(); ++i) EXPECT_EQ(own[i].rfind(c.own[i], 0), 0u) << own[i];
  }
}

// A page whose script never lets go is told once its calls time out, and its
// process is ended with the program: none is left to end on its own. The
// engine's limit is the short one the environment gives.
TEST_F(CommandLineTest, AfterAPageThatHangsItsProcessIsEnded) {
  // Its script waits on a request that is never answered.
  PageServer server;
  TempFolder::WriteFile(files_.Join("busy.html"),
                        "<!DOCTYPE html><p>busy<script>setTimeout(() => { " +
                            testing::WaitForRequest(server.Url("/hang")) + " }, 50)</script>");
  std::map<std::string, std::string> env = env_;
  env["VIDRELLE_REPLY_LIMIT_MS"] = std::to_string(testing::kShortReplyLimitMs);
  const ProgramRun run =
      RunProgram({"--output", Out("busy.png"), "file://" + files_.Join("busy.html")}, env);
  EXPECT_EQ(run.exit_code, 1);
  const std::vector<std::string> own = OwnLines(run.err);
  ASSERT_EQ(own.size(), 1u) << run.err;
  EXPECT_NE(
      own[0].find("网页在 " + std::to_string(testing::kShortReplyLimitMs / 1000) + " 秒内没有响应"),
      std::string::npos)
      << own[0];
  EXPECT_FALSE(std::filesystem::exists(Out("busy.png")));
  EXPECT_FALSE(run.left_running);
  for (int status : run.left_behind) {
    // Killed by the program, or ended normally; not by its own watchdog.
    EXPECT_TRUE(WIFEXITED(status) || WTERMSIG(status) == SIGKILL) << WTERMSIG(status);
  }
}

// A web process that ends while it is still starting (the memory killer, a
// crash at start) costs its page alone: the page is told, the next one saved.
TEST_F(CommandLineTest, AWebProcessEndedAtItsStartCostsOnlyItsPage) {
  std::atomic<int> started{0};
  ProgramRun run;
  {
    testing::WebProcessWatch watch(2, [&](pid_t pid) {
      if (started++ == 0) kill(pid, SIGKILL);
    });
    run = Program({"--output", Out("{n}.png"), Page(), Page()});
  }
  ASSERT_GE(started.load(), 2);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::vector<std::string> own = OwnLines(run.err);
  ASSERT_EQ(own.size(), 1u) << run.err;
  EXPECT_NE(own[0].find("网页的进程已结束"), std::string::npos) << own[0];
  EXPECT_FALSE(std::filesystem::exists(Out("1.png")));
  EXPECT_TRUE(std::filesystem::exists(Out("2.png")));
}

// The engine's processes are given neither of the program's output streams: a
// reader of them sees their end when the program ends, however it ends.
TEST_F(CommandLineTest, TheEnginesProcessesHoldNoneOfItsStreams) {
  std::mutex lock;
  std::vector<std::string> streams;
  ProgramRun run;
  {
    testing::WebProcessWatch watch(2, [&](pid_t pid) {
      const std::string fd = "/proc/" + std::to_string(pid) + "/fd/";
      std::error_code error;
      const std::string out = std::filesystem::read_symlink(fd + "1", error).string();
      const std::string err = std::filesystem::read_symlink(fd + "2", error).string();
      const std::lock_guard<std::mutex> hold(lock);
      streams.push_back(out + " " + err);
    });
    run = Program({"--output", Out("page.png"), Page()});
  }
  EXPECT_EQ(run.exit_code, 0) << run.err;
  ASSERT_FALSE(streams.empty());
  for (const std::string& pair : streams) EXPECT_EQ(pair, "/dev/null /dev/null");
}

// Without a display the run draws on an X server of its own, the same
// picture as on one made for it, and leaves neither the server nor a file
// behind: at its end, and when a signal ends it.
TEST_F(CommandLineTest, WithoutADisplayTheRunMakesItsOwn) {
  TempFolder temporary("command_line_tmp.");
  std::map<std::string, std::string> env = env_;
  env["DISPLAY"] = "";
  env["WAYLAND_DISPLAY"] = "";
  env["TMPDIR"] = temporary.path();
  const ProgramRun shown = Program({"--output", Out("shown.png"), Page()});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  const ProgramRun run = RunProgram({"--output", Out("own.png"), Page()}, env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(TempFolder::ReadFile(Out("own.png")), TempFolder::ReadFile(Out("shown.png")));
  EXPECT_FALSE(run.left_running);
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));

  // Ended by a signal once its page is loading.
  ProgramRun ended;
  {
    testing::WebProcessWatch watch(2, [](pid_t pid) {
      if (const pid_t program = testing::ParentProcess(pid)) kill(program, SIGTERM);
    });
    ended = RunProgram({"--output", Out("ended.png"), "--delay", "30", Page()}, env);
  }
  EXPECT_EQ(ended.exit_code, -1);  // not an exit of its own
  EXPECT_FALSE(ended.left_running);
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

// As a script runs it in a folder of pages: names relative to that folder
// load those files, and the folders of the output name are made first; an
// address that names no file is told with what was tried.
TEST_F(CommandLineTest, RelativeNamesAndOutputFoldersWorkFromTheRunsFolder) {
  TempFolder::WriteFile(files_.Join("a.html"), BlockPage(3));
  Streams in_folder;
  in_folder.folder = files_.path();
  const ProgramRun run = RunProgram({"--output", "shots/{n}-{name}-{width}.png", "--width", "1024",
                                     "a.html", "./blocks.html", "nothing.html"},
                                    env_, in_folder);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_TRUE(std::filesystem::exists(files_.Join("shots/1-a.html-1024.png")));
  EXPECT_TRUE(std::filesystem::exists(files_.Join("shots/2-blocks.html-1024.png")));
  const std::vector<std::string> own = OwnLines(run.err);
  ASSERT_EQ(own.size(), 1u) << run.err;
  EXPECT_NE(own[0].find("nothing.html（https://nothing.html）"), std::string::npos) << own[0];
}

// Pages are asked for the locale's language; the C locale, which names none,
// asks for English.
TEST_F(CommandLineTest, PagesAreAskedForTheLocalesLanguage) {
  testing::LoopbackServer server(testing::LoopbackServer::Serving::OwnThread);
  std::mutex lock;
  std::string asked;
  server.Handle("/page", [&](const testing::LoopbackServer::Request& request) {
    const std::lock_guard<std::mutex> hold(lock);
    asked = request.Header("Accept-Language");
    return testing::LoopbackServer::Reply{200, {{"Content-Type", "text/html"}}, "<p>page</p>"};
  });
  const struct {
    std::map<std::string, std::string> locale;
    std::string starts;
  } cases[] = {
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}, {"LANGUAGE", ""}}, "en-US"},
      {{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", ""}}, "en-US"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANGUAGE", ""}, {"LANG", "zh_CN.UTF-8"}}, "zh-CN"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> env = env_;
    for (const auto& [name, value] : c.locale) env[name] = value;
    const ProgramRun run = RunProgram({"--output", Out("page.png"), server.Url("/page")}, env);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(asked.rfind(c.starts, 0), 0u) << asked;
    EXPECT_EQ(asked.find("C,"), std::string::npos) << asked;
  }
}

// --height is the view's height: what 100vh is to the page.
TEST_F(CommandLineTest, HeightIsWhatTheViewHolds) {
  TempFolder::WriteFile(files_.Join("vh.html"),
                        "<!DOCTYPE html><body style='margin:0'><div style='height:100vh;"
                        "background:#ff0000'></div><div style='height:300px;background:#0000ff'>");
  for (const int height : {0, 1080, 300}) {
    SCOPED_TRACE(height);
    std::vector<std::string> args = {"--output", Out("vh.png"), "--width", "640"};
    if (height) args.insert(args.end(), {"--height", std::to_string(height)});
    args.push_back("file://" + files_.Join("vh.html"));
    const ProgramRun run = Program(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const int view = height ? height : 896;
    const testing::PngPicture png = testing::ReadPng(Out("vh.png"));
    ASSERT_EQ(png.height, view + 300);
    EXPECT_EQ(png.Pixel(10, view - 1), 0xFF0000u);
    EXPECT_EQ(png.Pixel(10, view), 0x0000FFu);
  }
  const ProgramRun refused = Program({"--output", Out("vh.png"), "--height", "19", Page()});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("“19”"), std::string::npos) << refused.err;
}

TEST_F(CommandLineTest, HelpAndVersion) {
  const ProgramRun help = Program({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--output"), std::string::npos);
  EXPECT_NE(help.out.find("{width}"), std::string::npos);
  const ProgramRun version = Program({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("Vidrelle ", 0), 0u) << version.out;
}

TEST_F(CommandLineTest, DefaultWidthFromTheSettingsWhichStayUntouched) {
  // No settings folder: 1400, and no folder is made.
  ProgramRun run = Program({"--output", Out("a-{width}.png"), Page()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(Out("a-1400.png")));
  EXPECT_TRUE(config_.Entries().empty());

  // A stored preset is the default; the settings and the history stay as they were.
  const std::string folder = config_.Join("vidrelle");
  std::filesystem::create_directory(folder);
  TempFolder::WriteFile(folder + "/Latiscope.ini",
                        "[FirstPage]\r\nFirstPage=file:///start.html\r\n"
                        "[ScreenWidth]\r\nDefault=1\r\n");
  TempFolder::WriteFile(folder + "/LatiscopeURL.txt", "file:///a.html\r\n");
  const auto before = Snapshot(config_.path());
  run = Program({"--output", Out("b-{width}.png"), Page()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(Out("b-1024.png")));
  EXPECT_EQ(Snapshot(config_.path()), before);
}

TEST_F(CommandLineTest, OverHttpErrorPagesAreSavedAndSaidAndAHangIsCutOff) {
  PageServer server;
  const std::string missing = server.Url("/missing");
  ProgramRun run = Program({"--output", Out("missing.png"), "--width", "640", missing});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("404"), std::string::npos) << run.err;
  EXPECT_EQ(testing::ReadPng(Out("missing.png")).width, 628);

  run = Program({"--output", Out("hang.png"), "--wait", "1", server.Url("/hang")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("1 秒"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(Out("hang.png")));

  run = Program({"--output", Out("ok-{width}.png"), "--width", "800", server.Url("/page")});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(OwnLines(run.err), std::vector<std::string>{});
  EXPECT_EQ(testing::ReadPng(Out("ok-800.png")).height, PageSize(788).second);
}

// The JSON lines a run wrote, with the time each took, which varies, as S.
std::vector<std::string> JsonLines(const std::string& out) {
  static const std::regex kSeconds(R"("seconds":[0-9]+\.[0-9]{3},)");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(std::regex_replace(line, kSeconds, "\"seconds\":S,"));
  }
  return lines;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Pages told apart by their heights, a failure among them: each picture in its
// own file, in the order given, and a JSON line for each that says what it is.
TEST_F(CommandLineTest, ManyPagesInOneRunEachToItsOwnFile) {
  TempFolder::WriteFile(files_.Join("一 'q'.html"), BlockPage(40));
  TempFolder::WriteFile(files_.Join("b.html"), BlockPage(70));
  const std::string first = "file://" + files_.Join("一 'q'.html");
  const std::string failing = "file:///no/such/\x01\"页\\.html";
  const std::string third = "file://" + files_.Join("b.html");
  // What {name} gives for the folder: it holds no character that is changed but "/".
  std::string folder = files_.path().substr(1);
  std::replace(folder.begin(), folder.end(), '/', '_');
  const ProgramRun run = Program({"--output", Out("{n}-{name}-{width}.png"), "--width", "640,800",
                                  "--json", first, failing, third});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  // The failing page is tried, and told, at each width.
  const std::vector<std::string> own = OwnLines(run.err);
  ASSERT_EQ(own.size(), 2u) << run.err;
  // Its control character shown as in JSON.
  EXPECT_EQ(own[0].rfind("vidrelle：无法载入 file:///no/such/\\u0001\"页\\.html：", 0), 0u)
      << own[0];
  EXPECT_EQ(own[1], own[0]);
  // The words for people go to the standard error output, without a progress line.
  EXPECT_EQ(Count(run.err, "已保存 "), 4u) << run.err;
  EXPECT_EQ(run.err.find('\r'), std::string::npos);

  const struct {
    std::string address, name;
    int blocks;  // 0: failed
    std::string json_address;
  } pages[] = {
      {first, folder + "_一_q_.html", 40, "\"file://" + files_.path() + "/一 'q'.html\""},
      {failing, "no_such_页_.html", 0, R"("file:///no/such/\u0001\"页\\.html")"},
      {third, folder + "_b.html", 70, "\"file://" + files_.path() + "/b.html\""},
  };
  std::vector<std::string> expected_json;
  std::set<std::string> expected_files{"blocks.html", "b.html", "一 'q'.html"};
  for (int n = 1; n <= 3; ++n) {
    const auto& page = pages[n - 1];
    for (int width : {640, 800}) {
      const std::string name =
          std::to_string(n) + "-" + page.name + "-" + std::to_string(width) + ".png";
      const std::string head = "{\"address\":" + page.json_address +
                               ",\"width\":" + std::to_string(width) + ",\"scale\":1,\"file\":\"" +
                               Out(name) + "\",";
      if (page.blocks == 0) {
        EXPECT_FALSE(std::filesystem::exists(Out(name)));
        expected_json.push_back(
            head +
            "\"picture_width\":null,\"picture_height\":null,\"bytes\":null,"
            "\"seconds\":S,\"http_status\":null,\"attempts\":1,\"error\":\"无法载入 " +
            pages[1].json_address.substr(1, pages[1].json_address.size() - 2) + "：" +
            own[0].substr(own[0].rfind("：") + 3) + "\"}");
        continue;
      }
      expected_files.insert(name);
      const auto [page_width, page_height] = PageSize(width - 12, page.blocks);
      const testing::PngPicture png = testing::ReadPng(Out(name));
      EXPECT_EQ(png.width, page_width) << name;
      EXPECT_EQ(png.height, page_height) << name;
      expected_json.push_back(head + "\"picture_width\":" + std::to_string(page_width) +
                              ",\"picture_height\":" + std::to_string(page_height) + ",\"bytes\":" +
                              std::to_string(std::filesystem::file_size(Out(name))) +
                              ",\"seconds\":S,\"http_status\":null,\"attempts\":1,\"error\":null}");
    }
  }
  EXPECT_EQ(files_.Entries(), expected_files);
  EXPECT_EQ(JsonLines(run.out), expected_json);
}

// A list from a file or the standard input, over the network, several pages
// loading side by side: one that fails, or never answers and is cut off at
// its time limit, is told while the others are saved.
TEST_F(CommandLineTest, ListsOfNetworkPagesSideBySide) {
  PageServer server;
  const int blocks[] = {30, 0, 50, 70, 90};  // 0: the page that fails; all taller than the view
  const struct {
    std::string input, failing, says;
  } cases[] = {
      {files_.Join("list.txt"), "http://127.0.0.1:9/", "无法载入 http://127.0.0.1:9/："},
      {"-", server.Url("/hang"), "4 秒内没有载入完成：" + server.Url("/hang")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string list = "# pages\n\n";
    for (int count : blocks) {
      list += "  " + (count ? server.Blocks(count) : c.failing) + "\r\n";
    }
    Streams streams;
    if (c.input == "-") {
      streams.input = list;
    } else {
      TempFolder::WriteFile(c.input, list);
    }
    const std::string out = c.input == "-" ? "stdin-" : "file-";
    const ProgramRun run = RunProgram({"--output", Out(out + "{n}.png"), "--input", c.input,
                                       "--jobs", "3", "--wait", "4", "--width", "640"},
                                      env_, streams);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    const std::vector<std::string> own = OwnLines(run.err);
    ASSERT_EQ(own.size(), 1u) << run.err;
    EXPECT_NE(own[0].find(c.says), std::string::npos) << own[0];
    EXPECT_EQ(Count(run.out, "已保存 "), 4u) << run.out;
    for (size_t i = 0; i < std::size(blocks); ++i) {
      const std::string path = Out(out + std::to_string(i + 1) + ".png");
      if (blocks[i] == 0) {
        EXPECT_FALSE(std::filesystem::exists(path));
        continue;
      }
      const testing::PngPicture png = testing::ReadPng(path);
      EXPECT_EQ(png.height, PageSize(628, blocks[i]).second) << path;
      EXPECT_EQ(png.Pixel(5, 5), BlockColour(0)) << path;
    }
  }
}

// A run that could not write every picture to a file of its own, or whose list
// cannot be read, is refused before any page is asked for.
// Pages side by side wait their own time: one page's delay counts against
// nothing of another's --wait, and a page that makes no request is quiet at once.
TEST_F(CommandLineTest, EachPageOfARunWaitsItsOwnTime) {
  std::vector<std::string> args = {
      "--output", Out("own-{n}.png"), "--jobs",      "2", "--wait", "5", "--delay",
      "6",        "--wait-until",     "network-idle"};
  for (const char* name : {"first.html", "second.html"}) {
    const std::string page = files_.Join(name);
    TempFolder::WriteFile(page, "<!DOCTYPE html><p>" + std::string(name));
    args.push_back(page);
  }
  const ProgramRun run = RunProgram(args, env_);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(OwnLines(run.err), std::vector<std::string>{}) << run.err;
  EXPECT_TRUE(std::filesystem::exists(Out("own-1.png")));
  EXPECT_TRUE(std::filesystem::exists(Out("own-2.png")));
}

TEST_F(CommandLineTest, UsageErrorsExitTwoBeforeAnythingLoads) {
  std::atomic<int> requests{0};
  PageServer server([&] { ++requests; });
  const std::string a = server.Blocks(3), b = server.Blocks(4);
  TempFolder::WriteFile(files_.Join("scripted.txt"), a + "\njavascript:alert(1)\n");
  TempFolder::WriteFile(files_.Join("empty.txt"), "# none yet\n\n");
  TempFolder::WriteFile(files_.Join("twice.txt"), a + "\n" + a + "\n");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--output", Out("p.png"), a, b}, "{n} 或 {name}"},
      {{"--output", Out("p-{width}.png"), "--width", "640,800", a, b}, "{n} 或 {name}"},
      {{"--output", Out("p.png"), "--input", files_.Join("twice.txt")}, "{n} 或 {name}"},
      {{"--output", Out("{name}.png"), "--input", files_.Join("twice.txt")}, "{n}"},
      {{"--output", Out("{n}.png"), "--input", files_.Join("none.txt")}, "none.txt"},
      {{"--output", Out("{n}.png"), "--input", files_.Join("empty.txt")}, "没有地址"},
      {{"--output", Out("{n}.png"), "--input", files_.Join("scripted.txt")}, "javascript:"},
      {{"--output", Out("{n}.png"), "--jobs", "0", a}, "“0”"},
      // The engine would neither load nor fail it; its byte shown, not written.
      {{"--output", Out("p.png"), a + "?\xff\x1b[2J"}, "?\\xff\\u001b[2J”"},
  };
  const std::set<std::string> before = files_.Entries();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProgramRun run = Program(c.args);
    EXPECT_EQ(run.exit_code, 2);
    ASSERT_FALSE(OwnLines(run.err).empty());
    EXPECT_NE(OwnLines(run.err)[0].find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find_first_of("\xff\x1b"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(files_.Entries(), before);
}

// On a terminal the standard error output shows how far the run is, on one
// line rewritten in place and cleared at the end.
TEST_F(CommandLineTest, ProgressOnATerminal) {
  TempFolder::WriteFile(files_.Join("tall.html"), BlockPage(300));
  Streams on_terminal;
  on_terminal.terminal = true;
  const ProgramRun run = RunProgram(
      {"--output", Out("{n}.png"), "--width", "640", Page(), "file://" + files_.Join("tall.html")},
      env_, on_terminal);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("\rvidrelle：已完成 0/2 页，本页第 1 遍"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\rvidrelle：已完成 1/2 页，本页第 2 遍（最多 "), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find('\n'), std::string::npos) << run.err;
  const std::string clear = "\r\033[K";
  ASSERT_GE(run.err.size(), clear.size());
  EXPECT_EQ(run.err.substr(run.err.size() - clear.size()), clear);
  EXPECT_EQ(Count(run.out, "已保存 "), 2u) << run.out;
}

// Whether the picture at `scale` holds the block page as laid out in a web view
// of `view` pixels: each sampled page pixel at its place times the scale.
void ExpectBlocksAt(const testing::PngPicture& png, int view, int scale) {
  const auto [page_width, page_height] = PageSize(view);
  ASSERT_EQ(png.width, page_width * scale);
  ASSERT_EQ(png.height, page_height * scale);
  int bad = 0;
  for (int y = 5; y < page_height; y += 50) {
    for (int x = 5; x < page_width; x += 50) {
      const uint32_t at = png.Pixel(x * scale + scale / 2, y * scale + scale / 2);
      if (at != ExpectedAt(view, x, y) && bad++ < 5) {
        ADD_FAILURE() << x << "," << y << ": " << std::hex << at;
      }
    }
  }
}

// A line half a page pixel high at page row 41, from x 10 to 210.
constexpr char kHairlinePage[] =
    "<!DOCTYPE html><style>html,body{margin:0}"
    "#line{position:absolute;left:10px;top:41px;width:200px;height:0.5px;background:#000}"
    "</style><div id=line></div><p style='margin-top:80px;font:24px serif'>Sharp text</p>";

// The rows of picture column x, between rows `from` and `to`, that are not white.
std::vector<int> MarkedRows(const testing::PngPicture& png, int x, int from, int to) {
  std::vector<int> rows;
  for (int y = from; y < to && y < png.height; ++y) {
    if (png.Pixel(x, y) != 0xFFFFFF) rows.push_back(y);
  }
  return rows;
}

TEST_F(CommandLineTest, ScaleRendersTheSameLayoutAtThatDensity) {
  for (int scale : {2, 3}) {
    SCOPED_TRACE(scale);
    const std::string path = Out("blocks-" + std::to_string(scale) + ".png");
    const ProgramRun run =
        Program({"--output", path, "--width", "640", "--scale", std::to_string(scale), Page()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ExpectBlocksAt(testing::ReadPng(path), 628, scale);
  }

  // Drawn at twice the density, the half-pixel line is one picture row of
  // black: a picture drawn at 1 and enlarged would have it two rows high or
  // not at all.
  TempFolder::WriteFile(files_.Join("hairline.html"), kHairlinePage);
  const std::string page = "file://" + files_.Join("hairline.html");
  ASSERT_EQ(Program({"--output", Out("hair-2.png"), "--scale", "2", page}).exit_code, 0);
  const testing::PngPicture sharp = testing::ReadPng(Out("hair-2.png"));
  EXPECT_EQ(MarkedRows(sharp, 200, 70, 100), std::vector<int>{82});
  EXPECT_EQ(sharp.Pixel(200, 82), 0x000000u);
}

// The user's own GDK_SCALE changes nothing: the picture is the one asked for.
TEST_F(CommandLineTest, UsersScaleDoesNotChangeThePicture) {
  TempFolder::WriteFile(files_.Join("hairline.html"), kHairlinePage);
  const std::string page = "file://" + files_.Join("hairline.html");
  for (const char* scale : {"1", "2"}) {
    SCOPED_TRACE(scale);
    std::vector<testing::PngPicture> pictures;
    for (const char* users : {"", "3"}) {
      std::map<std::string, std::string> env = env_;
      env["GDK_SCALE"] = users;
      const std::string path = Out(std::string("own-") + scale + "-" + users + ".png");
      const ProgramRun run = RunProgram({"--output", path, "--scale", scale, page}, env);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      pictures.push_back(testing::ReadPng(path));
    }
    ASSERT_TRUE(pictures[0].ok);
    EXPECT_EQ(pictures[0].width, 1388 * std::atoi(scale));
    EXPECT_EQ(pictures[1].width, pictures[0].width);
    EXPECT_EQ(pictures[1].height, pictures[0].height);
    EXPECT_TRUE(pictures[1].rgb == pictures[0].rgb);
  }
}

// Elements at known places, the page scrolled down by its own script:
// #tall is taller than the view, with red, green and blue bands inside a black
// border, at a half-pixel position; #edge reaches out of the page on the left;
// only the first .pair counts.
constexpr char kElementPage[] =
    "<!DOCTYPE html><style>html,body{margin:0}body{height:6000px;position:relative}"
    "div{position:absolute}"
    "#tall{left:50px;top:500.5px;width:300px;height:3000px;border:5px solid #000;"
    "background:linear-gradient(#f00 0 100px,#0f0 100px calc(100% - 100px),#00f 0)}"
    "#low{left:100px;top:5000px;width:200px;height:150px;background:#ff8000}"
    "#edge{left:-20px;top:300px;width:100px;height:50px;background:#880088}"
    ".pair{left:400px;top:100px;width:40px;height:30px;background:#00ffff}"
    ".pair+.pair{left:500px;background:#ff00ff}#hidden{display:none}"
    "</style><div id=tall></div><div id=low></div><div id=edge></div>"
    "<div class=pair></div><div class=pair></div><div id=hidden></div>"
    "<script>window.scrollTo(0, 4800)</script>";

TEST_F(CommandLineTest, SelectorSavesTheFirstMatchWhole) {
  TempFolder::WriteFile(files_.Join("elements.html"), kElementPage);
  const std::string page = "file://" + files_.Join("elements.html");
  struct Point {
    int x, y;  // page pixels from the element's corner
    uint32_t colour;
  };
  const struct {
    std::string selector;
    int scale;
    int width, height;  // page pixels
    std::vector<Point> points;
  } cases[] = {
      // Rounded outward: 500.5 to 3510.5 takes rows 500 to 3510.
      {"#tall",
       1,
       310,
       3011,
       {{155, 60, 0xFF0000}, {155, 1500, 0x00FF00}, {155, 2950, 0x0000FF}, {2, 1500, 0}}},
      {"#tall",
       2,
       310,
       3011,
       {{155, 60, 0xFF0000}, {155, 1500, 0x00FF00}, {155, 2950, 0x0000FF}, {2, 1500, 0}}},
      {"#low", 1, 200, 150, {{1, 1, 0xFF8000}, {100, 75, 0xFF8000}, {198, 148, 0xFF8000}}},
      {"#edge", 1, 80, 50, {{0, 0, 0x880088}, {79, 49, 0x880088}}},
      {"div.pair", 1, 40, 30, {{20, 15, 0x00FFFF}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector + " at " + std::to_string(c.scale));
    const std::string path = Out("element.png");
    const ProgramRun run = Program({"--output", path, "--width", "640", "--selector", c.selector,
                                    "--scale", std::to_string(c.scale), page});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const testing::PngPicture png = testing::ReadPng(path);
    ASSERT_EQ(png.width, c.width * c.scale);
    ASSERT_EQ(png.height, c.height * c.scale);
    for (const Point& p : c.points) {
      EXPECT_EQ(png.Pixel(p.x * c.scale, p.y * c.scale), p.colour) << p.x << "," << p.y;
    }
  }
}

// An application shell: an 80-pixel header and a 200-pixel menu around a
// pane that scrolls 120 bands of 100 pixels, each of its own colour.
uint32_t BandColour(int i) { return uint32_t((i * 2) << 16 | (255 - i * 2) << 8 | 0x40); }

std::string ShellPage() {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
      "html,body{margin:0;height:100%;overflow:hidden}"
      "body{display:flex;flex-direction:column;background:#f0f0f0}"
      "header{height:80px;flex:none;background:#102030}"
      ".row{flex:1;display:flex;min-height:0}nav{width:200px;flex:none;background:#00a000}"
      "main{flex:1;overflow-y:auto}main div{height:100px}"
      "</style></head><body><header></header><div class=row><nav></nav><main>";
  char colour[16];
  for (int i = 0; i < 120; ++i) {
    std::snprintf(colour, sizeof(colour), "#%06x", BandColour(i));
    html += std::string("<div style='background:") + colour + "'></div>";
  }
  return html + "</main></div></body></html>";
}

// The whole pane's content in place, the header and menu once, at each
// density; the pane alone by its selector.
TEST_F(CommandLineTest, APageThatScrollsInABoxIsSavedWhole) {
  TempFolder::WriteFile(files_.Join("shell.html"), ShellPage());
  const std::string page = "file://" + files_.Join("shell.html");
  constexpr int kView = 1024 - 12, kContent = 12000, kHeader = 80, kMenu = 200;
  const struct {
    std::vector<std::string> options;
    int scale;
    int left, top, width, height;  // the part of the shell laid out in full
  } cases[] = {
      {{}, 1, 0, 0, kView, kHeader + kContent},
      {{"--scale", "2"}, 2, 0, 0, kView, kHeader + kContent},
      {{"--selector", "main"}, 1, kMenu, kHeader, kView - kMenu, kContent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "whole" : c.options[0]);
    const std::string path = Out("shell.png");
    std::vector<std::string> args = {"--output", path, "--width", "1024"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(page);
    const ProgramRun run = Program(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const testing::PngPicture png = testing::ReadPng(path);
    ASSERT_EQ(png.width, c.width * c.scale);
    ASSERT_EQ(png.height, c.height * c.scale);
    const auto expected = [&](int x, int y) -> uint32_t {
      if (y < kHeader) return 0x102030;
      if (x >= kMenu) return BandColour((y - kHeader) / 100);
      return y < 896 ? 0x00A000 : 0xF0F0F0;
    };
    int bad = 0;
    for (int y = c.top + 7; y < c.top + c.height; y += 50) {
      for (int x = c.left + 7; x < c.left + c.width; x += 97) {
        const uint32_t found = png.Pixel((x - c.left) * c.scale, (y - c.top) * c.scale);
        if (found != expected(x, y) && bad++ < 5) {
          ADD_FAILURE() << x << "," << y << ": " << std::hex << found;
        }
      }
    }
  }
}

TEST_F(CommandLineTest, SelectorOrScaleThatCannotBeSavedIsTold) {
  TempFolder::WriteFile(files_.Join("elements.html"), kElementPage);
  TempFolder::WriteFile(files_.Join("tall.html"),
                        "<!DOCTYPE html><div style='height:40000px'></div>");
  const struct {
    std::string page, output;
    std::vector<std::string> options;
    std::string says;
  } cases[] = {
      {"elements.html", "e.png", {"--selector", "#nothing-here"}, "选择器“#nothing-here”"},
      {"elements.html", "e.png", {"--selector", "div["}, "“div[”不是有效的 CSS 选择器"},
      {"elements.html", "e.png", {"--selector", "#hidden"}, "没有大小"},
      // Twice 40 000 rows is more than JPEG holds.
      {"tall.html", "t.jpg", {"--scale", "2"}, "65500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = {"--output", Out(c.output)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("file://" + files_.Join(c.page));
    const ProgramRun run = Program(args);
    EXPECT_EQ(run.exit_code, 1);
    const std::vector<std::string> own = OwnLines(run.err);
    ASSERT_EQ(own.size(), 1u) << run.err;
    EXPECT_NE(own[0].find(c.says), std::string::npos) << own[0];
    EXPECT_FALSE(std::filesystem::exists(Out(c.output)));
  }
}

}  // namespace
}  // namespace vidrelle
