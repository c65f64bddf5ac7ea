/*
 * Turns the values of --shard, --auth, --retries and --wait-until into fields of the request,
 * through a table of handlers that each return an error line or "". A login can also come from the
 * environment; TakeLoginFromEnvironment must run after the command line is taken, so that it can
 * see whether --auth gave one. Both ways share ParseLogin and kLoginForm.
 */
#include "app/run_options.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/numbers.h"

namespace vidrelle {

namespace {

std::optional<int> ParseCount(const std::string& text) { return ParseDecimalDigits(text); }

// "USER:PASSWORD": the user not empty, as HTTP's basic authentication cannot
// carry a colon in it; no control characters.
std::optional<browser::Login> ParseLogin(const std::string& text) {
  // The first colon splits, so "user:a:b" gives the password "a:b", and "user:" an empty password,
  // which is accepted.
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  // Without the cast, the bytes of UTF-8 letters would be negative where char is signed, and would
  // count as control characters.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; })) {
    return std::nullopt;
  }
  return browser::Login{text.substr(0, colon), text.substr(colon + 1)};
}

// The value is not repeated: it holds the password.
constexpr char kLoginForm[] = "请写成“用户名:密码”，用户名不能为空，两者都不能含控制字符";

std::string TakeShard(const std::string& value, CaptureRequest& request) {
  const size_t slash = value.find('/');
  const std::optional<int> index = ParseCount(value.substr(0, slash));
  const std::optional<int> count =
      slash == std::string::npos ? std::nullopt : ParseCount(value.substr(slash + 1));
  // The count of at least 1 keeps InShard from dividing by zero, and the index must be a possible
  // remainder: "1/4" takes addresses 1, 5 and 9, "0/4" takes 4 and 8, and "4/4" would match none.
  if (!index || !count || *count < 1 || *index >= *count) {
    return Unusable("分片", value,
                    "请写成 K/N，N 为分片数（至少 1），K 为本分片的编号（0 到 N-1）");
  }
  request.shard = {*index, *count};
  return "";
}

std::string TakeLogin(const std::string& value, CaptureRequest& request) {
  request.login = ParseLogin(value);
  if (!request.login) return std::string("--auth 的值不可用：") + kLoginForm;
  return "";
}

std::string TakeRetries(const std::string& value, CaptureRequest& request) {
  return TakeNumber(value, {"重试次数", 0, kMaxRetries}, request.retries);
}

std::string TakeWaitUntil(const std::string& value, CaptureRequest& request) {
  using WaitUntil = CaptureRequest::WaitUntil;
  static constexpr Choice<WaitUntil> kChoices[] = {{"load", WaitUntil::Load},
                                                   {"network-idle", WaitUntil::NetworkIdle}};
  return TakeChoice(value, "等待条件", kChoices, request.wait_until);
}

constexpr ValueOption kRunOptions[] = {
    {"--shard", TakeShard},
    {"--auth", TakeLogin},
    {"--retries", TakeRetries},
    {"--wait-until", TakeWaitUntil},
};

}  // namespace

std::span<const ValueOption> RunOptions() { return kRunOptions; }

std::string TakeLoginFromEnvironment(CaptureRequest& request) {
  const char* text = std::getenv("VIDRELLE_AUTH");
  // A login from --auth leaves the variable unread, so an unusable value there is then no error;
  // an empty variable counts as unset.
  if (request.login || !text || !*text) return "";
  request.login = ParseLogin(text);
  if (!request.login) return std::string("环境变量 VIDRELLE_AUTH 不可用：") + kLoginForm;
  return "";
}

}  // namespace vidrelle
