// An option of the command line that takes a value, and the refusals such
// options share.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/capture_request.h"

namespace vidrelle {

// An option given as `--name value` or `--name=value`: its name, and what
// takes the value into the request, giving the line that refuses the value,
// or "" once it is taken.
struct ValueOption {
  std::string_view name;
  std::string (*take)(const std::string& value, CaptureRequest& request);
};

// The option named `name` in the first of the tables that has it, or null.
const ValueOption* FindValueOption(std::initializer_list<std::span<const ValueOption>> tables,
                                   std::string_view name);

// The line that refuses a value: what the value is, the value quoted as given,
// and what is wanted instead.
std::string Unusable(std::string_view what, const std::string& value, const std::string& wanted);

// A whole number written with plain decimal digits, from `least` to `most`.
struct NumberRange {
  std::string_view what;  // what the number is, as Unusable says it
  int least, most;
  std::string_view unit = "整数";  // what the range counts

  std::optional<int> Parse(const std::string& value) const;
  // "<what> “<value>” 不可用：请给出 <least> 到 <most> 之间的<unit>"
  std::string Refusal(const std::string& value) const;
};

// Takes a number of the range into `field`; the line that refuses it, or "".
template <typename Field>
std::string TakeNumber(const std::string& value, const NumberRange& range, Field& field) {
  const std::optional<int> number = range.Parse(value);
  if (!number) return range.Refusal(value);
  field = *number;
  return "";
}

// "请用 a、b 或 c": one of these words.
std::string OneOfWords(std::span<const std::string_view> words);

// A word of the command line and what it stands for.
template <typename Value>
struct Choice {
  std::string_view word;
  Value value;
};

// Takes what the word `value` stands for among `choices` into `field`; the
// line that refuses any other word, or "".
template <typename Value, size_t N>
std::string TakeChoice(const std::string& value, std::string_view what,
                       const Choice<Value> (&choices)[N], Value& field) {
  std::array<std::string_view, N> words;
  for (size_t i = 0; i < N; ++i) {
    if (value == choices[i].word) {
      field = choices[i].value;
      return "";
    }
    words[i] = choices[i].word;
  }
  return Unusable(what, value, OneOfWords(words));
}

// Takes a file's name into `field`; refused when empty, as the option `name`'s.
std::string TakeFileName(std::string_view name, const std::string& value, std::string& field);

}  // namespace vidrelle
