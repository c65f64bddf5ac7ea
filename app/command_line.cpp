#include "app/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>

#include "browser/address.h"
#include "platform/ascii.h"
#include "platform/inifile.h"
#include "platform/width_presets.h"

namespace vidrelle {

namespace {

constexpr int kDefaultWidth = 1400;
constexpr double kMaxWaitSeconds = 3600;

std::string Quoted(const std::string& text) { return "“" + text + "”"; }

// Plain decimal digits only: a width on a command line has no other spelling.
std::optional<int> ParseWidth(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string PresetList() {
  std::string list;
  for (size_t i = 0; i + 1 < kWidthPresets.size(); ++i) {
    list += (i ? "、" : "") + kWidthPresets[i];
  }
  return list;
}

// A javascript: address runs its script in the page already open and loads
// none: in a view of its own it never gives a page, and the wait would run out.
bool IsScriptAddress(const std::string& address) {
  return AsciiLower(browser::CompleteAddress(address)).rfind("javascript:", 0) == 0;
}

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

bool IsCaptureWidth(int width) {
  if (width >= kMinScreenWidth && width <= kMaxScreenWidth) return true;
  for (size_t i = 0; i + 1 < kWidthPresets.size(); ++i) {
    if (std::to_string(width) == kWidthPresets[i]) return true;
  }
  return false;
}

int StoredPresetWidth(const std::string& settings_path) {
  const int index = settings_path.empty()
                        ? -1
                        : TIniFile(settings_path).ReadInteger("ScreenWidth", "Default", -1);
  if (!IsRestorablePreset(index)) return kDefaultWidth;
  return std::atoi(kWidthPresets[size_t(index)].c_str());
}

std::string OutputPathForWidth(const std::string& pattern, int width) {
  static const std::string kField = "{width}";
  std::string path;
  size_t from = 0;
  for (size_t at; (at = pattern.find(kField, from)) != std::string::npos;
       from = at + kField.size()) {
    path += pattern.substr(from, at - from) + std::to_string(width);
  }
  return path + pattern.substr(from);
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  if (args.empty()) return result;
  CaptureRequest& request = result.request;
  bool have_output = false;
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
    if (name == "--verbose") {
      if (equals != std::string::npos) return Error("选项 " + name + " 不带值");
      request.verbose = true;
      continue;
    }
    static const std::string_view kValueOptions[] = {
        "--output", "--width",   "--wait",   "--hide",       "--style",  "--script",
        "--delay",  "--wait-for", "--user-agent", "--header", "--cookies", "--color-scheme"};
    if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) ==
        std::end(kValueOptions)) {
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
    if (name == "--output") {
      if (value.empty()) return Error("--output 的文件名是空的");
      request.output = value;
      have_output = true;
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
      (name == "--style" ? request.style_file
       : name == "--script" ? request.script_file
                            : request.cookies_file) = value;
    } else if (name == "--user-agent") {
      if (value.empty()) return Error("--user-agent 的值是空的");
      for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7F) {
          return Error("用户代理 " + Quoted(value) + " 不可用：不能含换行或其他控制字符");
        }
      }
      request.user_agent = value;
    } else if (name == "--header") {
      const auto header = ParseHeader(value);
      if (!header) {
        return Error("请求头 " + Quoted(value) +
                     " 不可用：请写成“名称: 值”，名称只用字母、数字和 !#$%&'*+-.^_`|~，"
                     "值不能含换行或其他控制字符");
      }
      request.headers.push_back(*header);
    } else {
      if (value != "light" && value != "dark") {
        return Error("配色方案 " + Quoted(value) + " 不可用：请用 light 或 dark");
      }
      request.color_scheme = value == "dark" ? CaptureRequest::ColorScheme::Dark
                                             : CaptureRequest::ColorScheme::Light;
    }
  }
  if (addresses.size() > 1) return Error("只能给一个地址，多出了：" + addresses[1]);
  if (!have_output) return Error("缺少 --output 文件");
  if (addresses.empty() || addresses[0].empty()) return Error("缺少要保存的网页地址");
  request.address = addresses[0];
  if (IsScriptAddress(request.address)) {
    return Error("地址 " + Quoted(request.address) +
                 " 不可用：javascript: 地址只在已打开的网页中运行脚本，不载入网页，无法保存");
  }
  const std::optional<capture::PictureType> type = capture::PictureTypeOfName(request.output);
  if (!type) {
    return Error("无法从文件名 " + Quoted(request.output) +
                 " 判断图片类型：扩展名须为 .bmp、.jpg、.jpeg 或 .png");
  }
  request.type = *type;
  if (request.widths.size() > 1 && request.output.find("{width}") == std::string::npos) {
    return Error("给了多个宽度时，文件名中须含 {width}，否则各宽度的图片会写进同一个文件");
  }
  result.kind = CommandLine::Kind::Capture;
  return result;
}

std::string CommandLineHelp() {
  return "用法：vidrelle --output 文件 [--width 宽度] [--wait 秒数] 地址\n"
         "不显示窗口，在模拟屏幕宽度下载入地址，把整个网页保存为图片文件。\n"
         "不带任何参数时打开程序窗口。\n"
         "\n"
         "  --output 文件   图片文件，类型由扩展名决定：.bmp、.jpg 或 .jpeg、.png；\n"
         "                  已有的文件会被替换\n"
         "  --width 宽度    模拟屏幕宽度（像素）：预设宽度 " +
         PresetList() + "，\n                  或 " + std::to_string(kMinScreenWidth) + " 到 " +
         std::to_string(kMaxScreenWidth) +
         " 之间的宽度；默认为设置中保存的预设宽度，否则 1400。\n"
         "                  多个宽度用逗号分隔（如 1400,1024,640），每个宽度载入一次网页，\n"
         "                  文件名中须含 {width}\n"
         "  --wait 秒数     等待网页载入完成的最长时间，默认 60 秒\n"
         "\n"
         "载入之后、保存之前，依次：--delay、--wait-for、--script；\n"
         "--hide 和 --style 从载入起生效。\n"
         "  --hide 选择器   把与 CSS 选择器相符的元素隐藏（visibility: hidden，版面不动），\n"
         "                  可以给多次；如 --hide '#cookie-banner' --hide '.chat-button'\n"
         "  --style 文件    把这个 CSS 文件作为网页的样式表加上，排在网页自己的样式表之前\n"
         "                  （要盖过网页的规则，请用 !important）；如 --style clean.css\n"
         "  --script 文件   在网页中运行这个 JavaScript 文件（作为 async 函数的函数体，\n"
         "                  可以用 await），它返回的 Promise 在 --wait 的时间内等到完成；\n"
         "                  脚本出错时说明文件和行号；如 --script open-menu.js\n"
         "  --delay 秒数    载入后再等这么多秒；如 --delay 1.5\n"
         "  --wait-for 选择器\n"
         "                  等到与 CSS 选择器相符的元素显示出来（有大小、未被隐藏），\n"
         "                  最多等 --wait 的时间；如 --wait-for '#chart svg'\n"
         "\n"
         "浏览器的身份（用了这些选项时，本次运行的 Cookie 和网站数据只存在内存里，\n"
         "不动程序窗口的设置和网站数据）：\n"
         "  --user-agent 文字\n"
         "                  浏览器的用户代理；如 --user-agent 'Mozilla/5.0 (X11) Test'\n"
         "  --header '名称: 值'\n"
         "                  加在网页本身的请求上的请求头（只有这个地址的请求，不含网页里的\n"
         "                  图片、脚本等其他请求），可以给多次；如 --header 'Accept-Language: zh-CN'\n"
         "  --cookies 文件  从 Netscape cookies.txt 格式的文件读入 Cookie；网页改了 Cookie 时，\n"
         "                  运行结束后写回这个文件（文件须已存在，可以是空的）；\n"
         "                  如 --cookies cookies.txt\n"
         "  --color-scheme light|dark\n"
         "                  网页看到的配色方案（prefers-color-scheme）；如 --color-scheme dark\n"
         "\n"
         "  --verbose       把所用程序库的消息也写到标准错误输出（默认不写）\n"
         "  --help          显示本帮助\n"
         "  --version       显示版本\n"
         "\n"
         "每写好一个文件，标准输出列出一行；错误写到标准错误输出。\n"
         "服务器回答错误（如 404）时仍保存那一页，并在标准错误输出说明。\n"
         "退出码：每个文件都已写入时为 0；有文件没有写成时为 1；参数有误时为 2。\n"
         "需要图形显示；没有显示时请用 xvfb-run -a vidrelle ... 运行。\n";
}

std::string VersionText() { return std::string("Vidrelle ") + VIDRELLE_VERSION + "\n"; }

}  // namespace vidrelle
