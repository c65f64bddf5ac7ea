/*
 * Takes the values of --selector and --clip into the request, then checks the finished request for
 * combinations that cannot work. The handlers and the check all answer with an error text, or ""
 * when there is nothing to refuse. CheckPictureOptions has to wait for the whole command line,
 * because it compares fields whose options may come in any order.
 */
#include "app/picture_options.h"

#include <optional>
#include <sstream>
#include <vector>

#include "platform/numbers.h"

namespace vidrelle {

namespace {

std::optional<int32_t> ParseDigits(const std::string& text) { return ParseDecimalDigits(text); }

// "X,Y,W,H" in page pixels, the size not empty.
std::optional<capture::PageRect> ParseClip(const std::string& text) {
  std::vector<int32_t> numbers;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) {
    const std::optional<int32_t> number = ParseDigits(item);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  // getline yields no item after a final comma, so "0,0,800,600," also gives four numbers and its
  // last character has to be tested. An empty text gives no numbers and is refused by the size
  // test before back() is reached, which needs a character.
  if (numbers.size() != 4 || text.back() == ',' || numbers[2] == 0 || numbers[3] == 0) {
    return std::nullopt;
  }
  return capture::PageRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::string TakeSelector(const std::string& value, CaptureRequest& request) {
  if (value.empty()) return "--selector 的选择器是空的";
  // Repeating the option adds a selector, in the order given, whereas a later --clip replaces the
  // earlier one.
  request.selectors.push_back(value);
  return "";
}

std::string TakeClip(const std::string& value, CaptureRequest& request) {
  request.clip = ParseClip(value);
  if (!request.clip) {
    return Unusable("区域", value,
                    "请写成 X,Y,宽,高（网页像素，整数，宽和高大于 0），如 0,0,800,600");
  }
  return "";
}

constexpr ValueOption kPictureValueOptions[] = {
    {"--selector", TakeSelector},
    {"--clip", TakeClip},
};

}  // namespace

std::span<const ValueOption> PictureValueOptions() { return kPictureValueOptions; }

std::string CheckPictureOptions(const CaptureRequest& request) {
  if (request.clip && !request.selectors.empty()) {
    return "--clip 和 --selector 只能用其中一个";
  }
  if (request.omit_background && (request.type == capture::PictureType::Jpeg ||
                                  request.type == capture::PictureType::Bitmap)) {
    return "--omit-background 只用于 PNG 和 WebP 图片：JPEG 和 BMP 不能存透明度";
  }
  const bool numbered = request.output.find("{k}") != std::string::npos;
  if (request.selectors.size() > 1) {
    if (request.ToStandardOutput()) {
      return "--output - 只能写一张图片：请只给一个 --selector";
    }
    // Two selectors with "a.png" are refused and with "a-{k}.png" accepted; a single selector may
    // go with either name.
    if (!numbered) {
      return "给了多个 --selector 时，文件名中须含 {k}，否则各元素的图片会写进同一个文件";
    }
  } else if (numbered && request.selectors.empty()) {
    return "文件名中的 {k} 是 --selector 的序号，只用于 --selector";
  }
  return "";
}

}  // namespace vidrelle
