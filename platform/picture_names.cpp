#include "platform/picture_names.h"

#include "platform/ascii.h"

namespace vidrelle {
namespace {

// ".bmp" for "*.bmp"; "" for a pattern that is not a plain extension.
std::string ExtensionOf(const std::string& pattern) {
  if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return "";
  if (pattern.find_first_of("*?[/", 2) != std::string::npos) return "";
  return pattern.substr(1);
}

// The extension of the name's last part, lower case, with its dot; "" when it has none.
std::string NameExtension(const std::string& file_name) {
  const size_t slash = file_name.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = file_name.rfind('.');
  // A leading dot starts a hidden file's name, not an extension.
  if (dot == std::string::npos || dot <= start) return "";
  std::string extension = AsciiLower(file_name.substr(dot));
  return extension == ".jpeg" ? ".jpg" : extension;
}

}  // namespace

PictureName MatchNameAndType(const std::string& file_name, const std::vector<std::string>& patterns,
                             int filter_index) {
  const std::string typed = NameExtension(file_name);
  if (typed.size() > 1) {
    for (size_t i = 0; i < patterns.size(); ++i) {
      if (AsciiLower(ExtensionOf(patterns[i])) == typed) return {file_name, int(i) + 1};
    }
  }
  if (filter_index < 1 || filter_index > int(patterns.size())) return {file_name, filter_index};
  std::string extension = ExtensionOf(patterns[filter_index - 1]);
  // "page." is "page" with its dot typed already.
  if (!file_name.empty() && file_name.back() == '.' && !extension.empty()) extension.erase(0, 1);
  return {file_name + extension, filter_index};
}

}  // namespace vidrelle
