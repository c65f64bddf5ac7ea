// The options of how a run loads its pages: --shard, --auth, --retries and
// --wait-until, as parsed from the command line and the environment.
#include "app/run_options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "command_line_cases.h"

namespace vidrelle {
namespace {

using WaitUntil = CaptureRequest::WaitUntil;

// Checks how run options end up in a CaptureRequest, how bad ones are refused, how page numbers
// are shared out among shards, and how a login is taken from the environment. Args wraps the
// options of a case in an output pattern and one page address, so a case lists just what it is
// about. The environment test works in two steps on one request: the command line is parsed first,
// and TakeLoginFromEnvironment then gets the result, with a login from --auth already in it.
std::vector<std::string> Args(std::vector<std::string> options) {
  options.insert(options.begin(), {"--output", "{n}.png"});
  options.push_back("a.html");
  return options;
}

TEST(RunOptionsTest, Taken) {
  const struct {
    std::vector<std::string> options;
    int shard_index, shard_count;
    // The login splits at the first colon, so "ann:s3:cret" gives user "ann" and password
    // "s3:cret". "ann:" is still a login, with an empty password, which is why the user alone
    // marks a case without one.
    std::string user, password;  // user empty: no login
    int retries;
    WaitUntil wait_until;
  } cases[] = {
      {{}, 0, 1, "", "", 0, WaitUntil::Load},
      {{"--shard", "0/1"}, 0, 1, "", "", 0, WaitUntil::Load},
      {{"--shard=2/3"}, 2, 3, "", "", 0, WaitUntil::Load},
      {{"--shard", "0/16", "--retries", "10"}, 0, 16, "", "", 10, WaitUntil::Load},
      {{"--auth", "ann:s3:cret"}, 0, 1, "ann", "s3:cret", 0, WaitUntil::Load},
      {{"--auth=ann:"}, 0, 1, "ann", "", 0, WaitUntil::Load},
      {{"--auth", "李:密码"}, 0, 1, "李", "密码", 0, WaitUntil::Load},
      {{"--retries", "0", "--wait-until", "network-idle"}, 0, 1, "", "", 0, WaitUntil::NetworkIdle},
      {{"--wait-until=network-idle", "--wait-until", "load"}, 0, 1, "", "", 0, WaitUntil::Load},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const std::optional<CaptureRequest> taken = testing::RequestOf(Args(c.options));
    // The request is dereferenced below, so a case without one goes no further, while the later
    // cases still run.
    if (!taken) continue;
    const CaptureRequest& request = *taken;
    EXPECT_EQ(request.shard.index, c.shard_index);
    EXPECT_EQ(request.shard.count, c.shard_count);
    EXPECT_EQ(bool(request.login), !c.user.empty());
    if (request.login) {
      EXPECT_EQ(request.login->user, c.user);
      EXPECT_EQ(request.login->password, c.password);
    }
    EXPECT_EQ(request.retries, c.retries);
    EXPECT_EQ(request.wait_until, c.wait_until);
  }
}

// Args puts a.html straight after the options, so the bare --auth case has the page address behind
// it and is not the last word of the line.
TEST(RunOptionsTest, RefusedInOneLineWithoutThePassword) {
  const testing::Refused cases[] = {
      {{"--shard", "3/3"}, "“3/3”"},
      {{"--shard", "1/0"}, "“1/0”"},
      {{"--shard", "1"}, "“1”"},
      {{"--shard", "-1/3"}, "“-1/3”"},
      {{"--shard", "1/3/"}, "“1/3/”"},
      {{"--shard", " 1/3"}, "“ 1/3”"},
      {{"--shard", "a/b"}, "“a/b”"},
      {{"--shard", "/3"}, "“/3”"},
      {{"--retries", "11"}, "“11”"},
      {{"--retries", "-1"}, "“-1”"},
      {{"--retries", "two"}, "“two”"},
      {{"--wait-until", "idle"}, "“idle”"},
      {{"--wait-until", ""}, "load 或 network-idle"},
      {{"--auth", "s3cret"}, "--auth"},
      {{"--auth", ":s3cret"}, "--auth"},
      {{"--auth", "ann:s3cret\n"}, "--auth"},
      {{"--auth"}, "--auth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string error = testing::RefusedSaying(Args(c.args), c.says);
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    // The case "ann:s3cret\n" carries a line break in its value, so a message that repeated the
    // value would fail here as well as on the password.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// Every address falls in exactly one shard, that of its number modulo N.
TEST(RunOptionsTest, EachNumberInOneShard) {
  // Numbers start at 1 while shard indexes start at 0: of 3 shards, number 1 falls in shard 1, and
  // number 3 in shard 0, since 3 % 3 is 0.
  for (int count = 1; count <= 5; ++count) {
    for (int number = 1; number <= 20; ++number) {
      int shards = 0;
      for (int index = 0; index < count; ++index) {
        const bool in = InShard({index, count}, number);
        shards += in;
        if (in) {
          EXPECT_EQ(number % count, index);
        }
      }
      // The sum shows both kinds of mistake: 0 is a page no shard takes, 2 or more a page taken
      // twice.
      EXPECT_EQ(shards, 1) << number << " of " << count;
    }
  }
}

TEST(RunOptionsTest, LoginFromTheEnvironment) {
  const struct {
    const char* environment;  // nullptr: not set
    std::vector<std::string> options;
    std::string user, password, error;  // user empty: no login
  } cases[] = {
      {nullptr, {}, "", "", ""},
      {"", {}, "", "", ""},
      {"env:s3cret", {}, "env", "s3cret", ""},
      {"env:s3cret", {"--auth", "arg:pw"}, "arg", "pw", ""},
      {"s3cret", {}, "", "", "VIDRELLE_AUTH"},
      {"s3cret", {"--auth", "arg:pw"}, "arg", "pw", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment ? c.environment : "not set");
    if (c.environment) {
      // The last argument, 1, replaces the value an earlier case left behind.
      setenv("VIDRELLE_AUTH", c.environment, 1);
    } else {
      unsetenv("VIDRELLE_AUTH");
    }
    std::optional<CaptureRequest> request = testing::RequestOf(Args(c.options));
    if (!request) continue;
    // A malformed variable matters only when it is needed: "s3cret" has no colon and is an error
    // by itself, but with --auth arg:pw the option's login stands and the error is empty.
    const std::string error = TakeLoginFromEnvironment(*request);
    if (!c.error.empty()) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(bool(request->login), !c.user.empty());
    if (request->login) {
      EXPECT_EQ(request->login->user, c.user);
      EXPECT_EQ(request->login->password, c.password);
    }
  }
  // The environment belongs to the whole process, and the last case leaves a malformed login in it
  // that later tests would otherwise inherit.
  unsetenv("VIDRELLE_AUTH");
}

}  // namespace
}  // namespace vidrelle
