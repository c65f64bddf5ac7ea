/*
 * Checks with written-out cases how typed text becomes the URI to load, when a text counts as
 * having a scheme, and how locale names become the languages to ask for. The cases share no state,
 * so their order does not matter.
 */
#include "browser/address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/languages.h"

namespace vidrelle::browser {
namespace {

struct Completion {
  const char* typed;
  const char* uri;
};

class CompleteAddressTest : public testing::TestWithParam<Completion> {};

TEST_P(CompleteAddressTest, GivesTheUriToLoad) {
  // The typed text is added to the failure message because gtest can show a plain struct parameter
  // only as raw bytes.
  EXPECT_EQ(CompleteAddress(GetParam().typed), GetParam().uri) << "typed: " << GetParam().typed;
}

// A path is taken as a file name, not as a URI already escaped, so its "%" becomes "%25" and its
// "?" becomes "%3F". Text given https is not escaped: the blank in "a b:c" stays.
INSTANTIATE_TEST_SUITE_P(
    Table, CompleteAddressTest,
    testing::Values(
        // Addresses with a scheme stay as typed.
        Completion{"http://x", "http://x"}, Completion{"about:blank", "about:blank"},
        Completion{"file:///x", "file:///x"},
        Completion{"HTTPS://Example.org/A", "HTTPS://Example.org/A"},
        Completion{"view-source+x.y:z", "view-source+x.y:z"},
        Completion{"vidrelle://home/", "vidrelle://home/"},
        // Absolute paths become file: URIs with RFC 3986 escaping.
        Completion{"/tmp/a b.html", "file:///tmp/a%20b.html"},
        Completion{"/tmp/x.html", "file:///tmp/x.html"},
        Completion{"/a/100%.html", "file:///a/100%25.html"},
        Completion{"/a/q?.html#f", "file:///a/q%3F.html%23f"},
        Completion{"/a/\xC3\xA9t\xC3\xA9.html", "file:///a/%C3%A9t%C3%A9.html"},
        Completion{"/a/[x]{y}\"<>\\^`|", "file:///a/%5Bx%5D%7By%7D%22%3C%3E%5C%5E%60%7C"},
        Completion{"/a/!$&'()*+,;=:@-._~", "file:///a/!$&'()*+,;=:@-._~"},
        // Host names, with or without a port, get https.
        Completion{"example.org", "https://example.org"},
        Completion{"localhost:8080/x", "https://localhost:8080/x"},
        Completion{"localhost:8080", "https://localhost:8080"},
        Completion{"www.example.org/path?q=1", "https://www.example.org/path?q=1"},
        Completion{"1.2.3.4/x", "https://1.2.3.4/x"}, Completion{"-x:y", "https://-x:y"},
        Completion{"a b:c", "https://a b:c"},
        // Blanks around the address are not part of it.
        Completion{"  example.org \n", "https://example.org"},
        Completion{"\t/tmp/x ", "file:///tmp/x"}, Completion{"", ""}, Completion{"   ", ""}));

struct SchemeCase {
  const char* text;
  bool has_scheme;
};

TEST(HasSchemeTest, FollowsTheSchemeSyntax) {
  // A digit right after the colon makes it a port, so "host:8a" has no scheme although "8a" is no
  // number. Nothing needs to follow the colon: "a:" has one.
  const SchemeCase cases[] = {
      {"a:", true},       {"a1+-.:x", true},  {"mailto:x@y", true}, {"1a:x", false},
      {"host:80", false}, {"host:8a", false}, {"x_y:z", false},     {"noscheme", false},
      {":x", false},      {"", false},        {"a:/b", true},       {"ftp:", true},
  };
  for (const SchemeCase& c : cases) {
    EXPECT_EQ(HasScheme(c.text), c.has_scheme) << c.text;
  }
}

// The languages pages are asked for, from the locale's names.
TEST(PreferredLanguagesTest, FromTheLocale) {
  using List = std::vector<std::string>;
  // Encoding and "@" modifier are dropped, "_" becomes "-", and repeats merge: five names leave
  // two languages. The closing "C" adds none.
  EXPECT_EQ(PreferredLanguages({"zh_CN.UTF-8", "zh_CN", "zh.UTF-8", "zh", "C"}),
            (List{"zh-CN", "zh"}));
  EXPECT_EQ(PreferredLanguages({"de_DE@euro", "de_DE", "de", "C"}), (List{"de-DE", "de"}));
  // With no real language among the names, or no names, the answer is American English, then
  // English.
  EXPECT_EQ(PreferredLanguages({"C.UTF-8", "C"}), (List{"en-US", "en"}));
  EXPECT_EQ(PreferredLanguages({"POSIX"}), (List{"en-US", "en"}));
  EXPECT_EQ(PreferredLanguages({}), (List{"en-US", "en"}));
}

}  // namespace
}  // namespace vidrelle::browser
