/*
 * Pins down the text built for an exception: the message as reported, the last-resort text with
 * class, module and address, and the class name taken from the object. The three functions are
 * called separately with fixed input, and no state passes between the tests. The first two finish
 * a message with a period by different rules, so a change to one must not be carried over to the
 * other.
 */
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/inifile.h"
#include "platform/numbers.h"

namespace vidrelle {
namespace {

// The last byte decides: a period is added only when it is greater than '.' (0x2E), so "abc" gains
// one and "abc!" (0x21) does not. The comparison must be unsigned: the multi-byte case ends in
// 0x81, which as a signed char would be negative and get no period.
TEST(ExceptionReportTextTest, AddsPeriodAfterBytesSortingAfterPeriod) {
  const struct {
    std::string message;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"abc", "abc."},
      {"abc.", "abc."},
      {"abc!", "abc!"},
      {"abc ", "abc "},
      {"abc)", "abc)"},
      {"abc,", "abc,"},
      {"a-", "a-"},    // '-' sorts before '.'
      {"a/", "a/."},   // '/' sorts after '.'
      {"a\n", "a\n"},  // control characters sort before '.'
      {"\xE8\xAF\xB7\xE8\xBE\x93\xE5\x85\xA5\xEF\xBC\x81",
       "\xE8\xAF\xB7\xE8\xBE\x93\xE5\x85\xA5\xEF\xBC\x81."},  // multi-byte last character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExceptionReportText(c.message), c.expected) << '"' << c.message << '"';
  }
}

// Here a period is added unless the message is empty or already ends with one, so "Ends with
// bang!" becomes "Ends with bang!.". The address is zero-filled to 16 digits.
TEST(LastResortTextTest, FormatsAddressAsPaddedUpperHex) {
  static_assert(sizeof(void*) == 8, "the expected texts assume 64-bit pointers");
  const struct {
    uintptr_t address;
    std::string message;
    std::string expected;
  } cases[] = {
      {0x4A1B2C, "Bad value",
       "Exception EConvertError in module vidrelle at 00000000004A1B2C.\nBad value.\n"},
      {0x4A1B2C, "Ends with period.",
       "Exception EConvertError in module vidrelle at 00000000004A1B2C.\nEnds with period.\n"},
      {0x4A1B2C, "Ends with bang!",
       "Exception EConvertError in module vidrelle at 00000000004A1B2C.\nEnds with bang!.\n"},
      {0xDEADBEEFCAFE0123, "",
       "Exception EConvertError in module vidrelle at DEADBEEFCAFE0123.\n\n"},
      {0, "x", "Exception EConvertError in module vidrelle at 0000000000000000.\nx.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LastResortText("EConvertError", "vidrelle", reinterpret_cast<const void*>(c.address),
                             c.message),
              c.expected);
  }
}

namespace outer::inner {
struct Custom : std::runtime_error {
  Custom() : std::runtime_error("custom") {}
};
template <typename T>
struct Wrapped : std::logic_error {
  Wrapped() : std::logic_error("wrapped") {}
};
}  // namespace outer::inner

TEST(ExceptionClassNameTest, NamesDynamicTypeWithoutNamespaces) {
  EXPECT_EQ(ExceptionClassName(EConvertError("x")), "EConvertError");
  EXPECT_EQ(ExceptionClassName(EIniFileException("x")), "EIniFileException");
  EXPECT_EQ(ExceptionClassName(std::runtime_error("x")), "runtime_error");
  EXPECT_EQ(ExceptionClassName(std::system_error(std::make_error_code(std::errc::io_error))),
            "system_error");
  // failure is nested in the class std::ios_base, so enclosing classes must be dropped from the
  // name as namespaces are.
  EXPECT_EQ(ExceptionClassName(std::ios_base::failure("x")), "failure");

  // Through a base reference the thrown class is named, not the static type.
  try {
    throw outer::inner::Custom();
  } catch (const std::exception& e) {
    EXPECT_EQ(ExceptionClassName(e), "Custom");
  }
  // Namespaces inside template arguments belong to the name.
  EXPECT_EQ(ExceptionClassName(outer::inner::Wrapped<std::exception>()), "Wrapped<std::exception>");
}

}  // namespace
}  // namespace vidrelle
