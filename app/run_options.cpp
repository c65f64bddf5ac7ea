#include "app/run_options.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/quoted.h"
#include "platform/numbers.h"

namespace vidrelle {

namespace {

std::optional<int> ParseCount(const std::string& text) { return ParseDecimalDigits(text); }

// "USER:PASSWORD": the user not empty, as HTTP's basic authentication cannot
// carry a colon in it; no control characters.
std::optional<browser::Login> ParseLogin(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; })) {
    return std::nullopt;
  }
  return browser::Login{text.substr(0, colon), text.substr(colon + 1)};
}

// The value is not repeated: it holds the password.
constexpr char kLoginForm[] = "请写成“用户名:密码”，用户名不能为空，两者都不能含控制字符";

}  // namespace

bool IsRunOption(const std::string& name) {
  static const std::string_view kNames[] = {"--shard", "--auth", "--retries", "--wait-until"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

std::string TakeRunOption(const std::string& name, const std::string& value,
                          CaptureRequest& request) {
  if (name == "--shard") {
    const size_t slash = value.find('/');
    const std::optional<int> index = ParseCount(value.substr(0, slash));
    const std::optional<int> count =
        slash == std::string::npos ? std::nullopt : ParseCount(value.substr(slash + 1));
    if (!index || !count || *count < 1 || *index >= *count) {
      return "分片 " + Quoted(value) +
             " 不可用：请写成 K/N，N 为分片数（至少 1），K 为本分片的编号（0 到 N-1）";
    }
    request.shard = {*index, *count};
  } else if (name == "--auth") {
    request.login = ParseLogin(value);
    if (!request.login) return std::string("--auth 的值不可用：") + kLoginForm;
  } else if (name == "--retries") {
    const std::optional<int> retries = ParseCount(value);
    if (!retries || *retries > kMaxRetries) {
      return "重试次数 " + Quoted(value) + " 不可用：请给出 0 到 " + std::to_string(kMaxRetries) +
             " 之间的整数";
    }
    request.retries = *retries;
  } else if (value == "load" || value == "network-idle") {
    request.wait_until =
        value == "load" ? CaptureRequest::WaitUntil::Load : CaptureRequest::WaitUntil::NetworkIdle;
  } else {
    return "等待条件 " + Quoted(value) + " 不可用：请用 load 或 network-idle";
  }
  return "";
}

std::string TakeLoginFromEnvironment(CaptureRequest& request) {
  const char* text = std::getenv("VIDRELLE_AUTH");
  if (request.login || !text || !*text) return "";
  request.login = ParseLogin(text);
  if (!request.login) return std::string("环境变量 VIDRELLE_AUTH 不可用：") + kLoginForm;
  return "";
}

}  // namespace vidrelle
