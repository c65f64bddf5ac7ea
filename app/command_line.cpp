#include "app/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>

#include "app/output_names.h"
#include "app/picture_options.h"
#include "app/run_options.h"
#include "browser/address.h"
#include "platform/ascii.h"
#include "platform/inifile.h"
#include "platform/numbers.h"
#include "platform/width_presets.h"

namespace vidrelle {

namespace {

constexpr int kDefaultWidth = 1400;
constexpr double kMaxWaitSeconds = 3600;

// A width on a command line has no other spelling than plain digits.
std::optional<int> ParseWidth(const std::string& text) { return ParseDecimalDigits(text); }

}  // namespace

std::string PresetList() {
  std::string list;
  for (size_t i = 0; i + 1 < kWidthPresets.size(); ++i) {
    list += (i ? "、" : "") + kWidthPresets[i];
  }
  return list;
}

namespace {

// Seconds as a plain number within [least, kMaxWaitSeconds], `least` itself
// allowed only when `zero_allowed`.
std::optional<double> ParseSeconds(const std::string& value, bool zero_allowed) {
  errno = 0;
  char* end = nullptr;
  const double seconds = std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0' || errno != 0 || !(seconds >= 0) ||
      (seconds == 0 && !zero_allowed) || seconds > kMaxWaitSeconds) {
    return std::nullopt;
  }
  return seconds;
}

bool IsTokenCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The engine sends only ASCII unchanged: it reads a header's bytes as Latin-1
// and sends them again as UTF-8, and replaces a user agent outside ASCII by its own.
bool IsAscii(const std::string& text) {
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
  if (std::find(std::begin(kOwn), std::end(kOwn), lower) != std::end(kOwn) ||
      lower.rfind("sec-fetch-", 0) == 0) {
    return "浏览器自己设定这个请求头，会换掉给出的值";
  }
  return "";
}

std::optional<capture::PictureType> PictureTypeOfWord(const std::string& word) {
  static const std::pair<std::string_view, capture::PictureType> kWords[] = {
      {"png", capture::PictureType::Png},
      {"jpeg", capture::PictureType::Jpeg},
      {"bmp", capture::PictureType::Bitmap},
      {"webp", capture::PictureType::Webp}};
  for (const auto& [name, type] : kWords) {
    if (word == name) return type;
  }
  return std::nullopt;
}

// The type of the pictures: --type for standard output, else the file name's
// extension; then what the type allows of the other options.
std::string TakeType(CaptureRequest& request, const std::string& type_word) {
  if (request.ToStandardOutput()) {
    if (request.json) return "--output - 不能与 --json 同用：标准输出只写图片";
  } else if (!type_word.empty()) {
    return "--type 只用于 --output -：文件的图片类型由扩展名决定";
  } else if (const auto type = capture::PictureTypeOfName(request.output)) {
    request.type = *type;
  } else {
    return "无法从文件名 " + Quoted(request.output) +
           " 判断图片类型：扩展名须为 .bmp、.jpg、.jpeg、.png 或 .webp";
  }
  const bool lossy =
      request.type == capture::PictureType::Jpeg || request.type == capture::PictureType::Webp;
  if (request.quality && !lossy) return "--quality 只用于 JPEG 和 WebP 图片";
  return "";
}

CommandLine Error(const std::string& text) {
  CommandLine result;
  result.kind = CommandLine::Kind::Error;
  result.error = text;
  return result;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> ParseHeader(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const std::string name = text.substr(0, colon);
  for (char c : name) {
    if (!IsTokenCharacter(c)) return std::nullopt;
  }
  std::string value = text.substr(colon + 1);
  // A line break would end the header and start another of the text's choosing.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return std::nullopt;
  }
  const size_t first = value.find_first_not_of(" \t");
  if (first == std::string::npos) return std::make_pair(name, std::string());
  value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
  return std::make_pair(name, value);
}

std::string SecondsText(double seconds) {
  std::ostringstream text;
  text << seconds;
  return text.str();
}

bool IsCaptureWidth(int width) {
  if (width >= kMinScreenWidth && width <= kMaxScreenWidth) return true;
  for (size_t i = 0; i + 1 < kWidthPresets.size(); ++i) {
    if (std::to_string(width) == kWidthPresets[i]) return true;
  }
  return false;
}

int StoredPresetWidth(const std::string& settings_path) {
  const int index =
      settings_path.empty() ? -1 : IniFile(settings_path).ReadInteger("ScreenWidth", "Default", -1);
  if (!IsRestorablePreset(index)) return kDefaultWidth;
  return std::atoi(kWidthPresets[size_t(index)].c_str());
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  if (args.empty()) return result;
  CaptureRequest& request = result.request;
  bool have_output = false;
  std::string type_word;  // --type as given
  std::vector<std::string> addresses;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      if (!options_ended && arg.size() > 1 && arg[0] == '-') {
        return Error("未知选项：" + arg);
      }
      addresses.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    if (name == "--help" || name == "--version") {
      if (equals != std::string::npos) return Error("选项 " + name + " 不带值");
      result.kind = name == "--help" ? CommandLine::Kind::Help : CommandLine::Kind::Version;
      return result;
    }
    if (name == "--verbose" || name == "--json" || name == "--omit-background") {
      if (equals != std::string::npos) return Error("选项 " + name + " 不带值");
      (name == "--json"      ? request.json
       : name == "--verbose" ? request.verbose
                             : request.omit_background) = true;
      continue;
    }
    static const std::string_view kValueOptions[] = {
        "--output",  "--width",        "--wait",  "--input",    "--jobs",       "--hide",
        "--style",   "--script",       "--delay", "--wait-for", "--user-agent", "--header",
        "--cookies", "--color-scheme", "--scale", "--height",   "--quality",    "--type"};
    if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) ==
            std::end(kValueOptions) &&
        !IsPictureValueOption(name) && !IsRunOption(name)) {
      return Error("未知选项：" + name);
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return Error("选项 " + name + " 缺少值");
    }
    if (IsRunOption(name)) {
      if (const std::string error = TakeRunOption(name, value, request); !error.empty()) {
        return Error(error);
      }
    } else if (name == "--output") {
      if (value.empty()) return Error("--output 的文件名是空的");
      request.output = value;
      have_output = true;
    } else if (name == "--input") {
      if (value.empty()) return Error("--input 的文件名是空的");
      request.input = value;
    } else if (name == "--height") {
      const std::optional<int> height = ParseWidth(value);
      if (!height || *height < 20 || *height > kMaxViewHeight) {
        return Error("视图高度 " + Quoted(value) + " 不可用：请给出 20 到 " +
                     std::to_string(kMaxViewHeight) + " 之间的像素数");
      }
      request.view_height = *height;
    } else if (name == "--quality") {
      const std::optional<int> quality = ParseWidth(value);
      if (!quality || *quality < 1 || *quality > 100) {
        return Error("质量 " + Quoted(value) + " 不可用：请给出 1 到 100 之间的整数");
      }
      request.quality = *quality;
    } else if (name == "--type") {
      const std::optional<capture::PictureType> type = PictureTypeOfWord(value);
      if (!type) return Error("图片类型 " + Quoted(value) + " 不可用：请用 png、jpeg、bmp 或 webp");
      type_word = value;
      request.type = *type;
    } else if (name == "--jobs") {
      const std::optional<int> jobs = ParseWidth(value);
      if (!jobs || *jobs < 1 || *jobs > kMaxJobs) {
        return Error("并行数 " + Quoted(value) + " 不可用：请给出 1 到 " +
                     std::to_string(kMaxJobs) + " 之间的整数");
      }
      request.jobs = *jobs;
    } else if (name == "--width") {
      request.widths.clear();
      std::stringstream list(value);
      std::string item;
      while (std::getline(list, item, ',')) {
        const std::optional<int> width = ParseWidth(item);
        if (!width || !IsCaptureWidth(*width)) {
          return Error("宽度 " + Quoted(item) + " 不可用：请用预设宽度 " + PresetList() + "，或 " +
                       std::to_string(kMinScreenWidth) + " 到 " + std::to_string(kMaxScreenWidth) +
                       " 之间的宽度（像素）");
        }
        request.widths.push_back(*width);
      }
      if (request.widths.empty() || value.back() == ',') {
        return Error("宽度 " + Quoted(value) + " 不可用：请给出宽度，多个宽度用逗号分隔");
      }
    } else if (name == "--scale") {
      if (value != "1" && value != "2" && value != "3") {
        return Error("倍数 " + Quoted(value) + " 不可用：请用 1、2 或 3");
      }
      request.scale = value[0] - '0';
    } else if (IsPictureValueOption(name)) {
      if (const std::string error = TakePictureOption(name, value, request); !error.empty()) {
        return Error(error);
      }
    } else if (name == "--wait") {
      const std::optional<double> seconds = ParseSeconds(value, false);
      if (!seconds) {
        return Error("等待时间 " + Quoted(value) + " 不可用：请给出大于 0、至多 3600 的秒数");
      }
      request.wait_seconds = *seconds;
    } else if (name == "--delay") {
      const std::optional<double> seconds = ParseSeconds(value, true);
      if (!seconds) {
        return Error("延迟 " + Quoted(value) + " 不可用：请给出 0 到 3600 之间的秒数");
      }
      request.delay_seconds = *seconds;
    } else if (name == "--hide" || name == "--wait-for") {
      if (value.find_first_not_of(" \t\n") == std::string::npos) {
        return Error(name + " 的 CSS 选择器是空的");
      }
      if (name == "--hide") {
        request.hide.push_back(value);
      } else {
        request.wait_for = value;
      }
    } else if (name == "--style" || name == "--script" || name == "--cookies") {
      if (value.empty()) return Error(name + " 的文件名是空的");
      (name == "--style"    ? request.style_file
       : name == "--script" ? request.script_file
                            : request.cookies_file) = value;
    } else if (name == "--user-agent") {
      if (value.empty()) return Error("--user-agent 的值是空的");
      for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7F) {
          return Error("用户代理 " + Quoted(value) + " 不可用：不能含换行或其他控制字符");
        }
      }
      if (!IsAscii(value)) {
        return Error("用户代理 " + Quoted(value) +
                     " 不可用：只能用 ASCII 字符，浏览器不能原样发送其他字符");
      }
      request.user_agent = value;
    } else if (name == "--header") {
      const auto header = ParseHeader(value);
      if (!header) {
        return Error("请求头 " + Quoted(value) +
                     " 不可用：请写成“名称: 值”，名称只用字母、数字和 !#$%&'*+-.^_`|~，"
                     "值不能含换行或其他控制字符");
      }
      if (!IsAscii(header->second)) {
        return Error("请求头 " + Quoted(value) +
                     " 不可用：值只能用 ASCII 字符，浏览器不能原样发送其他字符；"
                     "请先按网站的要求编码（如百分号编码）");
      }
      if (const std::string why = EngineHeaderText(header->first); !why.empty()) {
        return Error("请求头 " + Quoted(value) + " 不可用：" + why);
      }
      request.headers.push_back(*header);
    } else {
      if (value != "light" && value != "dark") {
        return Error("配色方案 " + Quoted(value) + " 不可用：请用 light 或 dark");
      }
      request.color_scheme =
          value == "dark" ? CaptureRequest::ColorScheme::Dark : CaptureRequest::ColorScheme::Light;
    }
  }
  if (!have_output) return Error("缺少 --output 文件");
  for (const std::string& address : addresses) {
    if (Trim(address, " \t\r\n").empty()) return Error("地址是空的");
  }
  request.addresses = addresses;
  if (const std::string error = TakeType(request, type_word); !error.empty()) return Error(error);
  if (const std::string error = CheckPictureOptions(request); !error.empty()) return Error(error);
  // A list still to be read is checked with the rest once read.
  if (request.input.empty()) {
    if (const std::string error = CheckAddresses(request); !error.empty()) return Error(error);
  }
  result.kind = CommandLine::Kind::Capture;
  return result;
}

std::string VersionText() { return std::string("Vidrelle ") + VIDRELLE_VERSION + "\n"; }

}  // namespace vidrelle
