// The texts and values the window's commands derive from what the user chose
// and what a save wrote (declared in window_commands.h).
#include <cstdio>

#include "platform/display_text.h"
#include "platform/numbers.h"
#include "platform/width_presets.h"
#include "ui/window_commands.h"

namespace vidrelle {

std::string WidthStatusText(const std::string& width) {
  return "当模拟屏幕宽度：" + width + "像素";
}

capture::PictureType PictureTypeOfFilter(int filter_index) {
  return filter_index == 2   ? capture::PictureType::Jpeg
         : filter_index == 3 ? capture::PictureType::Png
                             : capture::PictureType::Bitmap;
}

std::optional<int> CustomScreenWidth(const std::string& text) {
  const int width = ParseInt(text);
  if (width < kMinScreenWidth || width > kMaxScreenWidth) return std::nullopt;
  return width;
}

namespace {

// Digits in groups of three from five digits on ("1012", "14 831").
std::string GroupedNumber(uint64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 5) return digits;
  for (int i = int(digits.size()) - 3; i > 0; i -= 3) digits.insert(size_t(i), " ");
  return digits;
}

// Decimal units, as the desktop's file manager counts them.
std::string FileSizeText(uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " 字节";
  static const char* const units[] = {"kB", "MB", "GB", "TB"};
  double value = double(bytes) / 1000;
  int unit = 0;
  while (value >= 999.95 && unit < 3) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

}  // namespace

std::string SavedPictureText(const std::string& file_name, const capture::SavedPicture& picture) {
  const size_t slash = file_name.rfind('/');
  const std::string name = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  return "已保存 " + DisplayText(name) + "（" + GroupedNumber(uint64_t(picture.width)) + " × " +
         GroupedNumber(uint64_t(picture.height)) + " 像素，" + FileSizeText(picture.bytes) + "）";
}

}  // namespace vidrelle
