/*
 * Checks the values of the options that decide how the browser presents itself, and stores
 * accepted ones in the CaptureRequest. The table of ValueOption entries pairs each option name
 * with a function that returns "" on success or the message for the user. Header text passes first
 * through ParseHeader, which judges syntax alone, then through tests for what the engine would
 * alter or replace.
 */
#include "app/identity_options.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/ascii.h"

namespace vidrelle {

namespace {

bool IsTokenCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The engine sends only ASCII unchanged: it reads a header's bytes as Latin-1
// and sends them again as UTF-8, and replaces a user agent outside ASCII by its own.
bool IsAscii(const std::string& text) {
  // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
  // less than 0x80.
  return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
}

// Why a header the engine sets itself cannot be given: it would drop or
// replace it without a word. "" for the others.
std::string EngineHeaderText(const std::string& name) {
  const std::string lower = AsciiLower(name);
  if (lower == "cookie") return "浏览器自己发送 Cookie，请用 --cookies 文件给出";
  if (lower == "user-agent") return "请用 --user-agent 给出用户代理";
  static const std::string_view kOwn[] = {
      "accept",        "upgrade-insecure-requests", "if-match", "if-range", "if-modified-since",
      "if-none-match", "if-unmodified-since"};
  // The listed names must match whole, the last group by its beginning: "Sec-Fetch-Mode" is
  // lowered to "sec-fetch-mode" and refused.
  if (std::find(std::begin(kOwn), std::end(kOwn), lower) != std::end(kOwn) ||
      lower.rfind("sec-fetch-", 0) == 0) {
    return "浏览器自己设定这个请求头，会换掉给出的值";
  }
  return "";
}

std::string TakeUserAgent(const std::string& value, CaptureRequest& request) {
  if (value.empty()) return "--user-agent 的值是空的";
  // Read as unsigned so that the bytes of non-ASCII text do not count as control characters; they
  // get their own message below. A tab is refused here, though a header value may hold one.
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F) return Unusable("用户代理", value, "不能含换行或其他控制字符");
  }
  if (!IsAscii(value)) {
    return Unusable("用户代理", value, "只能用 ASCII 字符，浏览器不能原样发送其他字符");
  }
  request.user_agent = value;
  return "";
}

std::string TakeHeader(const std::string& value, CaptureRequest& request) {
  const auto header = ParseHeader(value);
  if (!header) {
    return Unusable("请求头", value,
                    "请写成“名称: 值”，名称只用字母、数字和 !#$%&'*+-.^_`|~，"
                    "值不能含换行或其他控制字符");
  }
  if (!IsAscii(header->second)) {
    return Unusable("请求头", value,
                    "值只能用 ASCII 字符，浏览器不能原样发送其他字符；"
                    "请先按网站的要求编码（如百分号编码）");
  }
  if (const std::string why = EngineHeaderText(header->first); !why.empty()) {
    return Unusable("请求头", value, why);
  }
  // Appended, so repeated --header options add up in the order given, while a repeated
  // --user-agent replaces the earlier one.
  request.headers.push_back(*header);
  return "";
}

std::string TakeCookies(const std::string& value, CaptureRequest& request) {
  return TakeFileName("--cookies", value, request.cookies_file);
}

std::string TakeColorScheme(const std::string& value, CaptureRequest& request) {
  using Scheme = CaptureRequest::ColorScheme;
  static constexpr Choice<Scheme> kChoices[] = {{"light", Scheme::Light}, {"dark", Scheme::Dark}};
  return TakeChoice(value, "配色方案", kChoices, request.color_scheme);
}

constexpr ValueOption kIdentityOptions[] = {
    {"--user-agent", TakeUserAgent},
    {"--header", TakeHeader},
    {"--cookies", TakeCookies},
    {"--color-scheme", TakeColorScheme},
};

}  // namespace

// The span refers to the constant array above, which lives as long as the program, so callers may
// keep it.
std::span<const ValueOption> IdentityOptions() { return kIdentityOptions; }

std::optional<std::pair<std::string, std::string>> ParseHeader(const std::string& text) {
  const size_t colon = text.find(':');
  // The first colon divides the text, so "X-Time: 10:30" gives "X-Time" and "10:30". A text that
  // starts with a colon has no name.
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const std::string name = text.substr(0, colon);
  for (char c : name) {
    // A blank is no token character, so "Name : x" is refused rather than trimmed.
    if (!IsTokenCharacter(c)) return std::nullopt;
  }
  std::string value = text.substr(colon + 1);
  // A line break would end the header and start another of the text's choosing.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return std::nullopt;
  }
  const size_t first = value.find_first_not_of(" \t");
  // A header with nothing after the colon is valid and has an empty value.
  if (first == std::string::npos) return std::make_pair(name, std::string());
  value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
  return std::make_pair(name, value);
}

}  // namespace vidrelle
