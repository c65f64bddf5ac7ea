#include "app/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>

#include "app/output_names.h"
#include "browser/address.h"
#include "platform/ascii.h"
#include "platform/inifile.h"
#include "platform/width_presets.h"

namespace vidrelle {

namespace {

constexpr int kDefaultWidth = 1400;
constexpr double kMaxWaitSeconds = 3600;
constexpr int kMaxJobs = 16;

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
  const int index = settings_path.empty()
                        ? -1
                        : TIniFile(settings_path).ReadInteger("ScreenWidth", "Default", -1);
  if (!IsRestorablePreset(index)) return kDefaultWidth;
  return std::atoi(kWidthPresets[size_t(index)].c_str());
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
    if (name == "--verbose" || name == "--json") {
      if (equals != std::string::npos) return Error("选项 " + name + " 不带值");
      (name == "--json" ? request.json : request.verbose) = true;
      continue;
    }
    static const std::string_view kValueOptions[] = {
        "--output",  "--width",        "--wait",  "--input",    "--jobs",       "--hide",
        "--style",   "--script",       "--delay", "--wait-for", "--user-agent", "--header",
        "--cookies", "--color-scheme", "--scale", "--selector", "--height"};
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
    } else if (name == "--selector") {
      if (value.empty()) return Error("--selector 的选择器是空的");
      request.selector = value;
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
  const std::optional<capture::PictureType> type = capture::PictureTypeOfName(request.output);
  if (!type) {
    return Error("无法从文件名 " + Quoted(request.output) +
                 " 判断图片类型：扩展名须为 .bmp、.jpg、.jpeg 或 .png");
  }
  request.type = *type;
  // A list still to be read is checked with the rest once read.
  if (request.input.empty()) {
    if (const std::string error = CheckAddresses(request); !error.empty()) return Error(error);
  }
  result.kind = CommandLine::Kind::Capture;
  return result;
}

std::string CommandLineHelp() {
  return "用法：vidrelle --output 文件 [选项] 地址...\n"
         "不显示窗口，在模拟屏幕宽度下载入地址，把整个网页保存为图片文件。\n"
         "可以给多个地址，一次运行中依次保存，共用一个浏览器。\n"
         "不带任何参数时打开程序窗口。\n"
         "\n"
         "  --output 文件   图片文件，类型由扩展名决定：.bmp、.jpg 或 .jpeg、.png；\n"
         "                  已有的文件会被替换\n"
         "                  文件名中可用：{n} 地址的序号（从 1 起），{name} 由地址得出的\n"
         "                  文件名，{width} 模拟屏幕宽度；多个地址时须含 {n} 或 {name}\n"
         "                  例：--output 'shots/{n}-{name}-{width}.png'\n"
         "  --width 宽度    模拟屏幕宽度（像素）：预设宽度 " +
         PresetList() + "，\n                  或 " + std::to_string(kMinScreenWidth) + " 到 " +
         std::to_string(kMaxScreenWidth) +
         " 之间的宽度；默认为设置中保存的预设宽度，否则 1400。\n"
         "                  多个宽度用逗号分隔（如 1400,1024,640），每个宽度载入一次网页，\n"
         "                  文件名中须含 {width}\n"
         "  --height 像素   视图的高度（网页中 100vh 的高度），20 到 16384，默认 896；\n"
         "                  如 --height 1080\n"
         "  --wait 秒数     等待网页载入完成的最长时间，默认 60 秒\n"
         "  --input 文件    从文件读入地址，每行一个；- 表示标准输入。空行和以 # 开头的行\n"
         "                  被跳过。例：--input pages.txt\n"
         "  --jobs 数目     同时载入网页的浏览器数（1 到 " +
         std::to_string(kMaxJobs) +
         "，默认 1），适合网上的网页。例：--jobs 4\n"
         "  --json          每张图片在标准输出写一行 JSON（address、width、scale、file、\n"
         "                  picture_width、picture_height、bytes、seconds、http_status、\n"
         "                  error，没有的值为 null）；其余说明改写到标准错误输出\n"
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
         "                  图片、脚本等其他请求），可以给多次；如 --header 'Accept-Language: "
         "zh-CN'\n"
         "  --cookies 文件  从 Netscape cookies.txt 格式的文件读入 Cookie；网页改了 Cookie 时，\n"
         "                  运行结束后把改动写入这个文件，其余各行不动（文件须已存在，\n"
         "                  可以是空的）；\n"
         "                  如 --cookies cookies.txt\n"
         "  --color-scheme light|dark\n"
         "                  网页看到的配色方案（prefers-color-scheme）；如 --color-scheme dark\n"
         "\n"
         "  --scale 倍数    图片的像素密度：1、2 或 3，默认 1。网页的排版与 1 倍时相同，\n"
         "                  图片的宽和高是它的倍数，按这一密度绘制（如 --scale 2）\n"
         "  --selector 选择器\n"
         "                  只保存第一个与 CSS 选择器匹配的元素（边框以内的区域），\n"
         "                  如 --selector '#main'；没有匹配的元素时不写文件\n"
         "  --verbose       把所用程序库的消息也写到标准错误输出（默认不写）\n"
         "  --help          显示本帮助\n"
         "  --version       显示版本\n"
         "\n"
         "每写好一个文件，标准输出列出一行；错误写到标准错误输出。\n"
         "一个网页失败时说明原因，接着保存其余的网页。\n"
         "标准错误输出是终端时，保存中显示进度（已完成的页数、本页的遍数）。\n"
         "服务器回答错误（如 404）时仍保存那一页，并在标准错误输出说明。\n"
         "退出码：每个文件都已写入时为 0；有文件没有写成时为 1；参数有误时为 2。\n"
         "没有图形显示时（DISPLAY 和 WAYLAND_DISPLAY 都没有设置），为本次运行启动自己的 Xvfb。\n"
         "\n"
         "例：\n"
         "  vidrelle --output page.png https://example.org/\n"
         "  vidrelle --output '{name}-{width}.jpg' --width 1400,640 a.html b.html\n"
         "  vidrelle --input pages.txt --jobs 4 --json --output 'out/{n}.png'\n"
         "  man vidrelle 显示完整说明\n";
}

std::string VersionText() { return std::string("Vidrelle ") + VIDRELLE_VERSION + "\n"; }

}  // namespace vidrelle
