// How a run loads its pages, as a user runs it: the real binary and engine,
// local pages and loopback servers, files in a temporary folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "png_read.h"
#include "program_run.h"
#include "temp_folder.h"

namespace vidrelle {
namespace {

using testing::LoopbackServer;
using testing::ProgramRun;
using testing::TempFolder;

constexpr uint32_t kGreen = 0x008000, kWhite = 0xFFFFFF;

std::string ColourPage(const std::string& colour) {
  return "<!DOCTYPE html><html><body style='margin:0;background:" + colour +
         "'><div style='height:300px'></div></body></html>";
}

// The names in `folder`; none when it does not exist.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (!std::filesystem::is_directory(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

const LoopbackServer::Reply kGreenPage{200, {{"Content-Type", "text/html"}}, ColourPage("green")};

class RunOptionsTest : public ::testing::Test {
 protected:
  RunOptionsTest() {
    env_["XDG_CONFIG_HOME"] = home_.Join("config");
    env_["XDG_DATA_HOME"] = home_.Join("data");
    env_["XDG_CACHE_HOME"] = home_.Join("cache");
    env_["VIDRELLE_AUTH"] = "";
  }
  ProgramRun Program(std::vector<std::string> args,
                     const std::map<std::string, std::string>& env = {}) const {
    args.insert(args.begin(), {"--width", "640", "--wait", "30"});
    std::map<std::string, std::string> all = env_;
    for (const auto& [name, value] : env) all[name] = value;
    return testing::RunProgram(args, all);
  }
  uint32_t Corner(const std::string& name) const {
    const testing::PngPicture png = testing::ReadPng(files_.Join(name));
    EXPECT_TRUE(png.ok) << name;
    return png.ok ? png.Pixel(5, 5) : 0;
  }

  TempFolder files_{"run_options_files."};
  TempFolder home_{"run_options_home."};
  std::map<std::string, std::string> env_;
};

// Three shards side by side write the files of one whole run, byte for byte,
// each address numbered as in the whole list.
TEST_F(RunOptionsTest, ShardsTogetherWriteTheWholeRun) {
  const char* colours[] = {"red", "green", "blue", "yellow", "purple"};
  std::string list;
  for (const char* colour : colours) {
    TempFolder::WriteFile(files_.Join(std::string(colour) + ".html"), ColourPage(colour));
    list += "file://" + files_.Join(std::string(colour) + ".html") + "\n";
  }
  TempFolder::WriteFile(files_.Join("pages.txt"), list);
  const auto run = [&](const std::string& folder, std::vector<std::string> more) {
    more.insert(more.end(), {"--input", files_.Join("pages.txt"), "--output",
                             files_.Join(folder + "/{n}.png")});
    return Program(more);
  };
  ASSERT_EQ(run("whole", {}).exit_code, 0);
  const std::map<std::string, std::set<std::string>> shard_files = {
      {"0/3", {"3.png"}}, {"1/3", {"1.png", "4.png"}}, {"2/3", {"2.png", "5.png"}}};
  for (const auto& [shard, names] : shard_files) {
    SCOPED_TRACE(shard);
    const std::set<std::string> before = Names(files_.Join("shards"));
    const ProgramRun shard_run = run("shards", {"--shard", shard});
    EXPECT_EQ(shard_run.exit_code, 0) << shard_run.err;
    std::set<std::string> added;
    for (const std::string& name : Names(files_.Join("shards"))) {
      if (!before.count(name)) added.insert(name);
    }
    EXPECT_EQ(added, names);
  }
  const std::set<std::string> whole = Names(files_.Join("whole"));
  ASSERT_EQ(whole.size(), 5u);
  EXPECT_EQ(Names(files_.Join("shards")), whole);
  for (const std::string& name : whole) {
    EXPECT_EQ(TempFolder::ReadFile(files_.Join("shards/" + name)),
              TempFolder::ReadFile(files_.Join("whole/" + name)))
        << name;
  }
  // A shard the list leaves nothing to writes nothing, and that is no failure.
  const ProgramRun empty = run("empty", {"--shard", "6/7"});
  EXPECT_EQ(empty.exit_code, 0) << empty.err;
  EXPECT_FALSE(std::filesystem::exists(files_.Join("empty")));
}

class LoginTest : public RunOptionsTest {
 protected:
  LoginTest() {
    // "ann:s3cret" in Basic authentication.
    server_.Handle("/private", [this](const LoopbackServer::Request& request) {
      ++asked_;
      if (request.Header("Authorization") == "Basic YW5uOnMzY3JldA==") return kGreenPage;
      // The loopback server drops a connection the engine sends the login on
      // after a 401; a new one goes through, as with other servers.
      return LoopbackServer::Reply{401,
                                   {{"WWW-Authenticate", "Basic realm=\"test\""},
                                    {"Content-Type", "text/html"},
                                    {"Connection", "close"}},
                                   ""};
    });
  }
  LoopbackServer server_{LoopbackServer::Serving::OwnThread};
  std::atomic<int> asked_{0};
};

TEST_F(LoginTest, TheServerGetsTheLoginFromTheOptionOrTheEnvironment) {
  const struct {
    std::vector<std::string> options;
    std::map<std::string, std::string> env;
  } cases[] = {
      {{"--auth", "ann:s3cret"}, {}},
      {{}, {{"VIDRELLE_AUTH", "ann:s3cret"}}},
      {{"--auth", "ann:s3cret"}, {{"VIDRELLE_AUTH", "bob:other"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::remove(files_.Join("a.png").c_str());
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--json", "--output", files_.Join("a.png"), server_.Url("/private")});
    const ProgramRun run = Program(args, c.env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Corner("a.png"), kGreen);
    EXPECT_EQ(run.out.find("s3cret"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << run.err;
  }
}

// A refused login fails the page at once, without the password in any line; so
// does a server's challenge without a login, rather than waiting out --wait.
TEST_F(LoginTest, RefusedOrMissingLoginFailsThePageAndSaysWhy) {
  const struct {
    std::vector<std::string> options;
    std::string says;
  } cases[] = {
      {{"--auth", "ann:Wr0ngPw", "--verbose"}, "服务器不接受所给的用户名和密码"},
      {{}, "服务器要求用户名和密码（HTTP 身份验证）；请用 --auth 或环境变量 VIDRELLE_AUTH 给出"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    asked_ = 0;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--json", "--output", files_.Join("a.png"), server_.Url("/private")});
    const ProgramRun run = Program(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(files_.Join("a.png")));
    EXPECT_EQ((run.out + run.err).find("Wr0ngPw"), std::string::npos);
    EXPECT_LE(asked_, 3);  // no asking on with the same login
  }
}

// Another server in the page never gets the login: only the address's own.
TEST_F(LoginTest, OtherServersNeverGetTheLogin) {
  LoopbackServer other(LoopbackServer::Serving::OwnThread);
  std::atomic<int> asked{0}, given{0};
  other.Handle("/picture.png", [&](const LoopbackServer::Request& request) {
    ++asked;
    if (!request.Header("Authorization").empty()) ++given;
    return LoopbackServer::Reply{401, {{"WWW-Authenticate", "Basic realm=\"other\""}}, ""};
  });
  server_.Handle("/page", [&](const LoopbackServer::Request&) {
    return LoopbackServer::Reply{
        200,
        {{"Content-Type", "text/html"}},
        "<body style='background:green'><img src='" + other.Url("/picture.png") + "'></body>"};
  });
  const ProgramRun run =
      Program({"--auth", "ann:s3cret", "--output", files_.Join("a.png"), server_.Url("/page")});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_GE(asked, 1);
  EXPECT_EQ(given, 0);
}

// A page that fails for a network error or a server's fault is loaded again,
// up to --retries more times; one the server does not give (4xx) is not.
TEST_F(RunOptionsTest, RetriesAfterNetworkErrorsAndServerFaults) {
  LoopbackServer server(LoopbackServer::Serving::OwnThread);
  std::atomic<int> asked{0};
  server.Handle("/flaky", [&](const LoopbackServer::Request&) {
    // Two faults, then the page.
    if (++asked <= 2) return LoopbackServer::Reply{503, {{"Content-Type", "text/html"}}, "busy"};
    return kGreenPage;
  });
  server.Handle("/gone", [&](const LoopbackServer::Request&) {
    ++asked;
    return LoopbackServer::Reply{404, {{"Content-Type", "text/html"}}, "gone"};
  });
  std::string closed;
  {
    LoopbackServer ended;
    closed = ended.Url("/nothing");
  }
  const struct {
    std::string retries, address;
    int exit_code, asked, attempts;
    std::string http_status;
  } cases[] = {
      {"2", server.Url("/flaky"), 0, 3, 3, "200"},
      {"1", server.Url("/flaky"), 0, 2, 2, "503"},
      {"0", server.Url("/flaky"), 0, 1, 1, "503"},
      {"3", server.Url("/gone"), 0, 1, 1, "404"},
      {"2", closed, 1, 0, 3, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address + " --retries " + c.retries);
    asked = 0;
    const ProgramRun run =
        Program({"--retries", c.retries, "--json", "--output", files_.Join("a.png"), c.address});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(asked, c.asked);
    EXPECT_NE(run.out.find(",\"http_status\":" + c.http_status +
                           ",\"attempts\":" + std::to_string(c.attempts) + ","),
              std::string::npos)
        << run.out;
    // Each retry is told.
    size_t told = 0;
    for (size_t at = run.err.find("再试一次"); at != std::string::npos;
         at = run.err.find("再试一次", at + 1)) {
      ++told;
    }
    EXPECT_EQ(told, size_t(c.attempts - 1)) << run.err;
    if (c.http_status == "200") {
      EXPECT_EQ(Corner("a.png"), kGreen);
    }
  }
}

// With network-idle the picture waits for what the page fetches after its
// load; with load it does not; a request that never ends fails the page.
TEST_F(RunOptionsTest, NetworkIdleWaitsForWhatThePageFetchesAfterItsLoad) {
  LoopbackServer server(LoopbackServer::Serving::OwnThread);
  server.Put("/page", {"text/html",
                       "<!DOCTYPE html><body style='margin:0'><div style='height:300px'></div>"
                       "<script>addEventListener('load', () => fetch('/colour')"
                       ".then(r => r.text()).then(c => document.body.style.background = c))"
                       "</script></body>"});
  const struct {
    std::string wait_until, wait;
    bool answered;  // the fetch is answered a second after it is made, or never
    int exit_code;
    uint32_t corner;  // 0: no picture
    std::string says;
  } cases[] = {
      {"network-idle", "30", true, 0, kGreen, ""},
      {"load", "30", false, 0, kWhite, ""},
      {"network-idle", "3", false, 1, 0, "网页的网络请求在 3 秒内没有停下来"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait_until + (c.answered ? " answered" : " never answered"));
    std::remove(files_.Join("a.png").c_str());
    server.Handle("/colour", [&c](const LoopbackServer::Request&) {
      LoopbackServer::Reply reply{200, {{"Content-Type", "text/plain"}}, "green", 1000};
      reply.hold = !c.answered;
      return reply;
    });
    const ProgramRun run = Program({"--wait-until", c.wait_until, "--wait", c.wait, "--output",
                                    files_.Join("a.png"), server.Url("/page")});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.corner) {
      EXPECT_EQ(Corner("a.png"), c.corner);
    } else {
      EXPECT_FALSE(std::filesystem::exists(files_.Join("a.png")));
    }
    if (!c.says.empty()) {
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace vidrelle
