#include "app/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>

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

CommandLine Error(const std::string& text) {
  CommandLine result;
  result.kind = CommandLine::Kind::Error;
  result.error = text;
  return result;
}

}  // namespace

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
    if (name != "--output" && name != "--width" && name != "--wait" && name != "--scale" &&
        name != "--selector") {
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
    } else if (name == "--scale") {
      if (value != "1" && value != "2" && value != "3") {
        return Error("倍数 " + Quoted(value) + " 不可用：请用 1、2 或 3");
      }
      request.scale = value[0] - '0';
    } else if (name == "--selector") {
      if (value.empty()) return Error("--selector 的选择器是空的");
      request.selector = value;
    } else {
      errno = 0;
      char* end = nullptr;
      const double seconds = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || errno != 0 || !(seconds > 0) ||
          seconds > kMaxWaitSeconds) {
        return Error("等待时间 " + Quoted(value) + " 不可用：请给出大于 0、至多 3600 的秒数");
      }
      request.wait_seconds = seconds;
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
         "服务器回答错误（如 404）时仍保存那一页，并在标准错误输出说明。\n"
         "退出码：每个文件都已写入时为 0；有文件没有写成时为 1；参数有误时为 2。\n"
         "需要图形显示；没有显示时请用 xvfb-run -a vidrelle ... 运行。\n";
}

std::string VersionText() { return std::string("Vidrelle ") + VIDRELLE_VERSION + "\n"; }

}  // namespace vidrelle
