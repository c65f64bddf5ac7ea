// The program run from the command line, as a script runs it: the real binary,
// the real engine, local pages and a loopback server, files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "page_script_gtk.h"
#include "png_read.h"
#include "temp_folder.h"

namespace vidrelle {
namespace {

using testing::TempFolder;

struct ProgramRun {
  int exit_code = -1;
  std::string out, err;
  // The wait statuses of the processes the program left behind (the engine's),
  // which ended after it; whether one still ran when the wait for them gave up.
  std::vector<int> left_behind;
  bool left_running = false;
};

// The lines of a stream that the program wrote itself, by their prefix.
std::vector<std::string> OwnLines(const std::string& stream) {
  std::vector<std::string> own;
  std::istringstream lines(stream);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("vidrelle：", 0) == 0) own.push_back(line);
  }
  return own;
}

// Every line that is not the program's own, blank ones included.
std::vector<std::string> OtherLines(const std::string& stream) {
  std::vector<std::string> other;
  std::istringstream lines(stream);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("vidrelle：", 0) != 0) other.push_back(line);
  }
  return other;
}

// Processes the program leaves running are taken in by this one, and waited
// for until they have all ended: the engine's ones end soon after it, unless
// they are stuck.
void WaitForLeftBehind(ProgramRun& run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, WNOHANG);
    if (ended > 0) {
      run.left_behind.push_back(status);
    } else if (ended < 0) {
      return;  // none left
    } else if (std::chrono::steady_clock::now() > deadline) {
      run.left_running = true;
      return;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

// Runs the program with `args`; `env` entries replace (or, with an empty value,
// remove) variables of this process's environment.
ProgramRun RunProgram(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {}) {
  static const bool takes_orphans = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  EXPECT_TRUE(takes_orphans);
  TempFolder streams("command_line_streams.");
  const std::string out_path = streams.Join("out"), err_path = streams.Join("err");
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(VIDRELLE_BINARY)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(VIDRELLE_BINARY, argv.data());
    _exit(127);
  }
  ProgramRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  }
  WaitForLeftBehind(run);
  run.out = TempFolder::ReadFile(out_path);
  run.err = TempFolder::ReadFile(err_path);
  return run;
}

// 60 blocks of 100 x 200 that wrap with the view's width, so the page's height
// tells the width it was laid out at; each block has its own colour.
constexpr int kBlocks = 60;
uint32_t BlockColour(int i) {
  return uint32_t((i * 53 % 256) << 16 | (i * 97 % 256) << 8 | (255 - i * 4));
}

std::string BlockPage() {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
      "html,body{margin:0;padding:0} div{float:left;width:100px;height:200px}"
      "</style></head><body>";
  char colour[16];
  for (int i = 0; i < kBlocks; ++i) {
    std::snprintf(colour, sizeof(colour), "#%06x", BlockColour(i));
    html += std::string("<div style='background:") + colour + "'></div>";
  }
  return html + "</body></html>";
}

// The page laid out in a web view of `view` pixels: width and height.
std::pair<int, int> PageSize(int view) {
  const int per_row = view / 100;
  return {view, (kBlocks + per_row - 1) / per_row * 200};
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
// "/page" with the block page.
class PageServer : public testing::LoopbackServer {
 public:
  PageServer() : LoopbackServer(Serving::OwnThread) {
    const std::string type = "text/html; charset=utf-8";
    Handle("/missing", [type](const Request&) {
      return Reply{404, {{"Content-Type", type}}, "<html><body><h1>Not here</h1></body></html>"};
    });
    Handle("/hang", [](const Request&) {
      Reply never;
      never.hold = true;
      return never;
    });
    Put("/page", {type, BlockPage()});
  }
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
      {{"--output", "OUT/p.png", "PAGE"}, "xvfb-run", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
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
    for (const auto& [name, value] : c.env) env[name] = value;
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
  TempFolder::WriteFile(files_.Join("busy.html"),
                        "<!DOCTYPE html><p>busy<script>setTimeout(() => { for (;;) {} }, 50)"
                        "</script>");
  std::map<std::string, std::string> env = env_;
  env["VIDRELLE_REPLY_LIMIT_MS"] = std::to_string(testing::kShortReplyLimitMs);
  const ProgramRun run =
      RunProgram({"--output", Out("busy.png"), "file://" + files_.Join("busy.html")}, env);
  EXPECT_EQ(run.exit_code, 1);
  const std::vector<std::string> own = OwnLines(run.err);
  ASSERT_EQ(own.size(), 1u) << run.err;
  EXPECT_NE(own[0].find("网页在 " + std::to_string(testing::kShortReplyLimitMs / 1000) +
                        " 秒内没有响应"),
            std::string::npos)
      << own[0];
  EXPECT_FALSE(std::filesystem::exists(Out("busy.png")));
  EXPECT_FALSE(run.left_running);
  for (int status : run.left_behind) {
    // Killed by the program, or ended normally; not by its own watchdog.
    EXPECT_TRUE(WIFEXITED(status) || WTERMSIG(status) == SIGKILL) << WTERMSIG(status);
  }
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

}  // namespace
}  // namespace vidrelle
