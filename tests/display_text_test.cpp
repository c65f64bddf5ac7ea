/*
 * Checks the order in which DisplayText reads bytes: valid UTF-8 stays as it is, other bytes are
 * tried as GB 18030, and if that fails too, each byte that is not part of valid UTF-8 becomes
 * U+FFFD.
 */
#include "platform/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vidrelle {
namespace {

TEST(DisplayTextTest, AlwaysValidUtf8) {
  const struct {
    const char* what;
    // Cases with a NUL give their length, since a plain literal would end there: "中", NUL and "文"
    // are 3 + 1 + 3 = 7 bytes.
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"ASCII", "http://example.com/", "http://example.com/"},
      {"UTF-8", "http://例子.com/中文页", "http://例子.com/中文页"},
      {"empty", "", ""},
      {"GBK", "http://\xC0\xFD\xD7\xD3.com/\xD6\xD0\xCE\xC4\xD2\xB3", "http://例子.com/中文页"},
      {"GB 18030 four-byte", "\x81\x30\x81\x30", "\xC2\x80"},
      {"random bytes",
       "x/\xFF\xFE\x80\x81"
       "abc\xC3",
       "x/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "abc\xEF\xBF\xBD"},
      {"overlong", "a\xC0\xAF\xFF", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80!", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"UTF-8 with a stray byte", "中\xFF", "中\xEF\xBF\xBD"},
      {"UTF-8 with a NUL", std::string("中\0文", 7), std::string("中\0文", 7)},
      {"a NUL and a stray byte", std::string("a\0\xFF", 3), std::string("a\0\xEF\xBF\xBD", 5)},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayText(c.bytes), c.shown) << c.what;
}

}  // namespace
}  // namespace vidrelle
