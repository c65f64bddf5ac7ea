/*
 * Checks integer parsing and blank detection against tables of inputs. Each integer row goes
 * through one parameterized test that exercises both the throwing parser and the one with a
 * fallback, so the two must agree on what is valid. The exact error text is checked as well, so
 * changing its wording breaks these tests.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace vidrelle {
namespace {

struct IntCase {
  std::string text;
  bool valid;
  // Not read when valid is false; those rows just put 0 here.
  int value;
};

// Must stay in the namespace of IntCase, where gtest finds it by argument-dependent lookup;
// failures then show the quoted text instead of raw bytes.
void PrintTo(const IntCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class ParseIntTest : public testing::TestWithParam<IntCase> {};

TEST_P(ParseIntTest, ConvertsOrRejects) {
  const IntCase& c = GetParam();
  if (c.valid) {
    EXPECT_EQ(ParseInt(c.text), c.value);
    EXPECT_EQ(ParseIntOr(c.text, 12345), c.value);
  } else {
    try {
      ParseInt(c.text);
      // Non-fatal, so the fallback checks below still run.
      ADD_FAILURE() << "no EConvertError";
    } catch (const EConvertError& e) {
      // EXPECT_STREQ stops at the first NUL, so for the "5\0" row only '5 with its opening quote
      // is compared.
      const std::string expected = "'" + c.text + "' is not a valid integer value";
      EXPECT_STREQ(e.what(), expected.c_str());
    }
    EXPECT_EQ(ParseIntOr(c.text, 12345), 12345);
    // A second fallback shows that the caller's value comes back, not a fixed one.
    EXPECT_EQ(ParseIntOr(c.text, -7), -7);
  }
}

// Leading zeros neither select octal nor count towards a length limit: "0800" is 800. The range
// ends exactly at INT_MIN and INT_MAX.
INSTANTIATE_TEST_SUITE_P(
    Decimal, ParseIntTest,
    testing::Values(IntCase{"0", true, 0}, IntCase{"7", true, 7}, IntCase{"-1", true, -1},
                    IntCase{"+5", true, 5}, IntCase{" 42", true, 42}, IntCase{"   -3", true, -3},
                    IntCase{"0800", true, 800}, IntCase{"000000000000000000001", true, 1},
                    IntCase{"2147483647", true, INT_MAX}, IntCase{"-2147483648", true, INT_MIN},
                    IntCase{"2147483648", false, 0}, IntCase{"-2147483649", false, 0},
                    IntCase{"12345678901", false, 0},
                    IntCase{"99999999999999999999999", false, 0}));

// The sign applies after the wrap: $FFFFFFFF is -1, so -$FFFFFFFF is 1.
INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, ParseIntTest,
    testing::Values(IntCase{"$1F", true, 31}, IntCase{"0x1f", true, 31}, IntCase{"0X1F", true, 31},
                    IntCase{"-$10", true, -16}, IntCase{"+0x10", true, 16},
                    IntCase{" $a", true, 10}, IntCase{"$7FFFFFFF", true, INT_MAX},
                    // 32-bit patterns wrap to negative values.
                    IntCase{"$FFFFFFFF", true, -1}, IntCase{"0x80000000", true, INT_MIN},
                    IntCase{"-$FFFFFFFF", true, 1}, IntCase{"$000000000001", true, 1},
                    IntCase{"$100000000", false, 0}, IntCase{"$", false, 0},
                    IntCase{"0x", false, 0}, IntCase{"-$", false, 0}, IntCase{"$1G", false, 0},
                    IntCase{"0x-1", false, 0}, IntCase{"$$1", false, 0}, IntCase{"x10", false, 0},
                    IntCase{"1x10", false, 0}));

// Spaces are skipped only in front of the sign or digits; a leading tab is rejected.
INSTANTIATE_TEST_SUITE_P(Malformed, ParseIntTest,
                         testing::Values(IntCase{"", false, 0}, IntCase{" ", false, 0},
                                         IntCase{"42 ", false, 0}, IntCase{"abc", false, 0},
                                         IntCase{"1a", false, 0}, IntCase{"-", false, 0},
                                         IntCase{"+", false, 0}, IntCase{"--5", false, 0},
                                         IntCase{"+-5", false, 0}, IntCase{"- 5", false, 0},
                                         IntCase{"\t5", false, 0}, IntCase{"5\n", false, 0},
                                         IntCase{"1.5", false, 0}, IntCase{"1e3", false, 0},
                                         IntCase{std::string("5\0", 2), false, 0}));

TEST(ParseIntErrorTest, EmptyTextMessage) {
  try {
    ParseInt("");
    FAIL() << "no EConvertError";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'' is not a valid integer value");
  }
}

// Bytes from 0x80 up must compare as unsigned: where char is signed, \x80 is -128 and would pass a
// plain "<= 32" test.
TEST(IsBlankTest, OnlyCodesUpTo32AreBlank) {
  const struct {
    std::string text;
    bool blank;
  } cases[] = {
      {"", true},        {"   ", true},   {"\t\r\n", true},
      {" a ", false},    {"\x01", true},  {std::string("\0 ", 2), true},
      {"\x21", false},   {"\x7f", false}, {"\xC2\xA0", false},  // UTF-8 no-break space
      {" \x80 ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBlank(c.text), c.blank) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace vidrelle
