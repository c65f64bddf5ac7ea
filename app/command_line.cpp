/*
 * Turns the program's arguments into a CommandLine: a filled capture request, a call for help or
 * the version, or one error text. ParseCommandLine walks the arguments once and looks up each
 * option that takes a value in tables, whose functions check the value and write it straight into
 * the request, returning "" or the error. What depends on several options, such as the picture
 * type, is settled after the walk, so options may come in any order. The first error found ends
 * the parse.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>

#include "app/identity_options.h"
#include "app/output_names.h"
#include "app/picture_options.h"
#include "app/run_options.h"
#include "app/value_option.h"
#include "browser/address.h"
#include "platform/ascii.h"
#include "platform/inifile.h"
#include "platform/numbers.h"
#include "platform/width_presets.h"

namespace vidrelle {

namespace {

constexpr int kDefaultWidth = 1400;
// Ceiling of both --wait and --delay. Their error texts spell out 3600, so the three change
// together.
constexpr double kMaxWaitSeconds = 3600;

// A width on a command line has no other spelling than plain digits.
std::optional<int> ParseWidth(const std::string& text) { return ParseDecimalDigits(text); }

}  // namespace

std::string PresetList() {
  std::string list;
  // Stops before the last entry of kWidthPresets, as IsCaptureWidth does, so the message lists the
  // same presets that the check accepts.
  for (size_t i = 0; i + 1 < kWidthPresets.size(); ++i) {
    list += (i ? "、" : "") + kWidthPresets[i];
  }
  return list;
}

namespace {

// Seconds as a plain number within [least, kMaxWaitSeconds], `least` itself
// allowed only when `zero_allowed`.
std::optional<double> ParseSeconds(const std::string& value, bool zero_allowed) {
  // strtod sets errno on a range error but does not clear it on success, so a value left by an
  // earlier call would fail a good number.
  errno = 0;
  char* end = nullptr;
  const double seconds = std::strtod(value.c_str(), &end);
  // Text left after the number fails, as the "s" in "1.5s" does. The negated comparison also turns
  // away NaN, which seconds < 0 would let through; infinity falls to the upper limit.
  if (value.empty() || *end != '\0' || errno != 0 || !(seconds >= 0) ||
      (seconds == 0 && !zero_allowed) || seconds > kMaxWaitSeconds) {
    return std::nullopt;
  }
  return seconds;
}

// The type of the pictures: --type for standard output, else the file name's
// extension; then what the type allows of the other options.
std::string TakeType(CaptureRequest& request, bool type_given) {
  // For standard output the type is already in the request, from --type or the default PNG, so
  // nothing is derived here.
  if (request.ToStandardOutput()) {
    if (request.json) return "--output - 不能与 --json 同用：标准输出只写图片";
  } else if (type_given) {
    return "--type 只用于 --output -：文件的图片类型由扩展名决定";
  } else if (const auto type = capture::PictureTypeOfName(request.output)) {
    request.type = *type;
  } else {
    return "无法从文件名 " + Quoted(request.output) +
           " 判断图片类型：扩展名须为 .bmp、.jpg、.jpeg、.png 或 .webp";
  }
  const bool lossy =
      request.type == capture::PictureType::Jpeg || request.type == capture::PictureType::Webp;
  // Checked once the type is known: --quality 80 goes with a.jpg but not with a.png, whichever
  // option came first.
  if (request.quality && !lossy) return "--quality 只用于 JPEG 和 WebP 图片";
  return "";
}

std::string TakeOutput(const std::string& value, CaptureRequest& request) {
  return TakeFileName("--output", value, request.output);
}

std::string TakeInput(const std::string& value, CaptureRequest& request) {
  return TakeFileName("--input", value, request.input);
}

std::string TakeWidths(const std::string& value, CaptureRequest& request) {
  // A second --width replaces the first list instead of adding to it.
  request.widths.clear();
  std::stringstream list(value);
  std::string item;
  while (std::getline(list, item, ',')) {
    const std::optional<int> width = ParseWidth(item);
    if (!width || !IsCaptureWidth(*width)) {
      return Unusable("宽度", item,
                      "请用预设宽度 " + PresetList() + "，或 " + std::to_string(kMinScreenWidth) +
                          " 到 " + std::to_string(kMaxScreenWidth) + " 之间的宽度（像素）");
    }
    request.widths.push_back(*width);
  }
  // getline yields no empty item after a final comma: "1400," splits into "1400" alone, so the
  // comma is looked for here. An empty value leaves widths empty, and that test comes first
  // because back() must not be called on an empty string.
  if (request.widths.empty() || value.back() == ',') {
    return Unusable("宽度", value, "请给出宽度，多个宽度用逗号分隔");
  }
  return "";
}

std::string TakeHeight(const std::string& value, CaptureRequest& request) {
  return TakeNumber(value, {"视图高度", 20, kMaxViewHeight, "像素数"}, request.view_height);
}

std::string TakeScale(const std::string& value, CaptureRequest& request) {
  static constexpr Choice<int> kChoices[] = {{"1", 1}, {"2", 2}, {"3", 3}};
  return TakeChoice(value, "倍数", kChoices, request.scale);
}

std::string TakeQuality(const std::string& value, CaptureRequest& request) {
  return TakeNumber(value, {"质量", 1, 100}, request.quality);
}

std::string TakeStreamType(const std::string& value, CaptureRequest& request) {
  using capture::PictureType;
  static constexpr Choice<PictureType> kChoices[] = {{"png", PictureType::Png},
                                                     {"jpeg", PictureType::Jpeg},
                                                     {"bmp", PictureType::Bitmap},
                                                     {"webp", PictureType::Webp}};
  return TakeChoice(value, "图片类型", kChoices, request.type);
}

std::string TakeJobs(const std::string& value, CaptureRequest& request) {
  return TakeNumber(value, {"并行数", 1, kMaxJobs}, request.jobs);
}

std::string TakeWait(const std::string& value, CaptureRequest& request) {
  const std::optional<double> seconds = ParseSeconds(value, false);
  if (!seconds) return Unusable("等待时间", value, "请给出大于 0、至多 3600 的秒数");
  request.wait_seconds = *seconds;
  return "";
}

std::string TakeDelay(const std::string& value, CaptureRequest& request) {
  const std::optional<double> seconds = ParseSeconds(value, true);
  if (!seconds) return Unusable("延迟", value, "请给出 0 到 3600 之间的秒数");
  request.delay_seconds = *seconds;
  return "";
}

// An empty value counts as blank too, since the search then finds nothing.
bool IsBlankSelector(const std::string& value) {
  return value.find_first_not_of(" \t\n") == std::string::npos;
}

std::string TakeHidden(const std::string& value, CaptureRequest& request) {
  if (IsBlankSelector(value)) return "--hide 的 CSS 选择器是空的";
  // Each --hide adds a selector, while a repeated --wait-for replaces the one before.
  request.hide.push_back(value);
  return "";
}

std::string TakeWaitFor(const std::string& value, CaptureRequest& request) {
  if (IsBlankSelector(value)) return "--wait-for 的 CSS 选择器是空的";
  request.wait_for = value;
  return "";
}

std::string TakeStyle(const std::string& value, CaptureRequest& request) {
  return TakeFileName("--style", value, request.style_file);
}

std::string TakeScript(const std::string& value, CaptureRequest& request) {
  return TakeFileName("--script", value, request.script_file);
}

// The options of the pictures, the pages' list and their steps; the others
// have tables of their own.
constexpr ValueOption kValueOptions[] = {
    {"--output", TakeOutput},   {"--input", TakeInput},   {"--width", TakeWidths},
    {"--height", TakeHeight},   {"--scale", TakeScale},   {"--quality", TakeQuality},
    {"--type", TakeStreamType}, {"--jobs", TakeJobs},     {"--wait", TakeWait},
    {"--delay", TakeDelay},     {"--hide", TakeHidden},   {"--wait-for", TakeWaitFor},
    {"--style", TakeStyle},     {"--script", TakeScript},
};

// Starts from a fresh CommandLine, so a request filled halfway does not leave with the error.
CommandLine Error(const std::string& text) {
  CommandLine result;
  result.kind = CommandLine::Kind::Error;
  result.error = text;
  return result;
}

}  // namespace

std::string SecondsText(double seconds) {
  std::ostringstream text;
  // Default stream formatting keeps six significant digits and drops trailing zeros: 60.0 reads
  // "60" and 1.5 reads "1.5".
  text << seconds;
  return text.str();
}

bool IsCaptureWidth(int width) {
  if (width >= kMinScreenWidth && width <= kMaxScreenWidth) return true;
  // The presets are strings, so the width is compared as text. A preset passes even when it lies
  // outside the range above.
  for (size_t i = 0; i + 1 < kWidthPresets.size(); ++i) {
    if (std::to_string(width) == kWidthPresets[i]) return true;
  }
  return false;
}

int StoredPresetWidth(const std::string& settings_path) {
  const int index =
      settings_path.empty() ? -1 : IniFile(settings_path).ReadInteger("ScreenWidth", "Default", -1);
  // Must come before the index is used: a -1 for "nothing stored" would become a huge size_t, far
  // past the end of the presets.
  if (!IsRestorablePreset(index)) return kDefaultWidth;
  return std::atoi(kWidthPresets[size_t(index)].c_str());
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  if (args.empty()) return result;
  CaptureRequest& request = result.request;
  bool type_given = false;
  std::vector<std::string> addresses;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as addresses here, the empty one being refused after
    // the loop. "-x" is an unknown option, unless "--" came before it; from there on even "--json"
    // is an address.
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
    // Only the first "=" splits: --hide=a[b=c] gives the name --hide and the value a[b=c]. Without
    // one, equals is npos and substr takes the whole argument.
    const std::string name = arg.substr(0, equals);
    if (name == "--help" || name == "--version") {
      if (equals != std::string::npos) return Error("选项 " + name + " 不带值");
      result.kind = name == "--help" ? CommandLine::Kind::Help : CommandLine::Kind::Version;
      // Returns at once: later arguments go unread and a missing --output does not matter, but an
      // error in an earlier argument has already won.
      return result;
    }
    if (name == "--verbose" || name == "--json" || name == "--omit-background") {
      // Even an empty value, as in "--json=", is refused.
      if (equals != std::string::npos) return Error("选项 " + name + " 不带值");
      (name == "--json"      ? request.json
       : name == "--verbose" ? request.verbose
                             : request.omit_background) = true;
      continue;
    }
    const ValueOption* option = FindValueOption(
        {kValueOptions, PictureValueOptions(), RunOptions(), IdentityOptions()}, name);
    if (!option) return Error("未知选项：" + name);
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is the value whatever it looks like: in "--output --json", "--json" goes
      // to TakeOutput and sets no flag. Advancing i keeps it from being read again as an argument.
      value = args[++i];
    } else {
      return Error("选项 " + name + " 缺少值");
    }
    if (const std::string error = option->take(value, request); !error.empty()) {
      return Error(error);
    }
    // The file's name gives its type: --type is for standard output only.
    if (name == "--type") type_given = true;
  }
  if (request.output.empty()) return Error("缺少 --output 文件");
  for (const std::string& address : addresses) {
    // Trimming serves this test alone; the addresses are stored as they were typed.
    if (Trim(address, " \t\r\n").empty()) return Error("地址是空的");
  }
  request.addresses = addresses;
  if (const std::string error = TakeType(request, type_given); !error.empty()) return Error(error);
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
