/*
 * Looks options up in tables and builds the lines that refuse a value. A refusal is returned as
 * text and an empty string means the value was taken, so a bad value needs no exception.
 * NumberRange checks with Parse and words its refusal through Unusable.
 */
#include "app/value_option.h"

#include "app/quoted.h"
#include "platform/numbers.h"

namespace vidrelle {

const ValueOption* FindValueOption(std::initializer_list<std::span<const ValueOption>> tables,
                                   std::string_view name) {
  for (const std::span<const ValueOption> table : tables) {
    for (const ValueOption& option : table) {
      // The pointer leads into the caller's table, which must outlive its use.
      if (option.name == name) return &option;
    }
  }
  return nullptr;
}

std::string Unusable(std::string_view what, const std::string& value, const std::string& wanted) {
  return std::string(what) + " " + Quoted(value) + " 不可用：" + wanted;
}

std::optional<int> NumberRange::Parse(const std::string& value) const {
  const std::optional<int> number = ParseDecimalDigits(value);
  if (!number || *number < least || *number > most) return std::nullopt;
  return number;
}

std::string NumberRange::Refusal(const std::string& value) const {
  return Unusable(what, value,
                  "请给出 " + std::to_string(least) + " 到 " + std::to_string(most) + " 之间的" +
                      std::string(unit));
}

std::string OneOfWords(std::span<const std::string_view> words) {
  std::string text = "请用 ";
  for (size_t i = 0; i < words.size(); ++i) {
    // The last word gets the 或 unless it is also the first: one word stands alone, and two give "a
    // 或 b" with no list comma.
    if (i > 0) text += i + 1 == words.size() ? " 或 " : "、";
    text += words[i];
  }
  return text;
}

std::string TakeFileName(std::string_view name, const std::string& value, std::string& field) {
  if (value.empty()) return std::string(name) + " 的文件名是空的";
  field = value;
  return "";
}

}  // namespace vidrelle
