// Cookie files as other tools write them, and what a run writes back into them.
#include "app/cookie_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "temp_folder.h"

namespace vidrelle {
namespace {

using testing::TempFolder;

// The inner NUL bytes make this an array to be copied by size: a std::string built from the bare
// pointer would stop after 15 characters.
constexpr char kSqliteStart[] = "SQLite format 3\0\x10\0\x02\x02";
// Taking off 1 drops just the terminator, so all 20 bytes stay, inner NULs included. The readable
// line after them shows that text further on does not make such a file pass for cookies.
const std::string kSqlite = std::string(kSqliteStart, sizeof kSqliteStart - 1) +
                            "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT)\n";

TEST(CookieFileTest, ReadsCookiesAndRefusesWhatNoCookieHolds) {
  // Some literals are split after a \x escape because the escape takes every hex digit that
  // follows: unsplit, "\x01" and "break" would begin with \x01b.
  const struct {
    std::string text;
    // The first flag is Secure and the second HttpOnly; the file's subdomain field shows up as the
    // domain's leading dot instead. Compared in file order, and only where no error is expected.
    std::vector<Cookie> cookies;
    std::string error;  // a part of it; empty: none
  } cases[] = {
      {"", {}, ""},
      {"# Netscape HTTP Cookie File\n\n", {}, ""},
      {"# Netscape HTTP Cookie File\n"
       "example.org\tFALSE\t/\tFALSE\t0\tsession\ts1\r\n"
       ".example.org\tTRUE\t/a\tTRUE\t2000000000\tkept\t\"quoted, spaced\"\n"
       "#HttpOnly_shop.example\ttrue\t\tFALSE\t1900000000\tid\t42\n"
       "some other tool's line\n"
       "# a comment\ttab\t/\tFALSE\t0\tx\ty\n"
       "eight.example\tFALSE\t/\tFALSE\t0\teight\te8\tlax\n"
       "far.example\tFALSE\t/\tFALSE\t99999999999999999999999\tfar\tf\n",
       {{"example.org", "/", false, false, 0, "session", "s1", ""},
        {".example.org", "/a", true, false, 2000000000, "kept", "\"quoted, spaced\"", ""},
        {".shop.example", "/", false, true, 1900000000, "id", "42", ""},
        {"eight.example", "/", false, false, 0, "eight", "e8", "Lax"},
        {"far.example", "/", false, false, kLastCookieExpiry, "far", "f", ""}},
       ""},
      {kSqlite, {}, "不是 Netscape cookies.txt 格式"},
      {"[{\"domain\": \".example.org\", \"name\": \"a\", \"value\": \"b\"}]\n",
       {},
       "不是 Netscape"},
      {std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\n\t\xff\xfe",
                   15),
       {},
       "不是 Netscape"},
      {"#\nexample.org\tFALSE\t/\tFALSE\t0\tv\tv; Path=/x; Domain=evil\n",
       {},
       "第 2 行：Cookie “v” 的值"},
      {"example.org\tFALSE\t/\tFALSE\t0\tv\tline\x01"
       "break\n",
       {},
       "第 1 行：Cookie “v” 的值"},
      {"example.org\tFALSE\t/\tFALSE\t0\ta=b\tv\n", {}, "第 1 行：Cookie 名称"},
      {"example.org\tFALSE\t/\tFALSE\t0\t\tv\n", {}, "第 1 行：Cookie 名称"},
      {"example.org\tFALSE\t/\tFALSE\t0\t a\tv\n", {}, "第 1 行：Cookie 名称"},
      {"example.org\tFALSE\t/;x\tFALSE\t0\ta\tv\n", {}, "第 1 行：Cookie “a” 的路径"},
      {"exa mple.org\tFALSE\t/\tFALSE\t0\ta\tv\n", {}, "第 1 行：域名"},
      {"example.org\tFALSE\t/\tFALSE\tsoon\ta\tv\n", {}, "第 1 行：第 5 个字段"},
      {"example.org\tFALSE\t/\tFALSE\t-1\ta\tv\n", {}, "第 1 行：第 5 个字段"},
      {"example.org\tmaybe\t/\tFALSE\t0\ta\tv\n", {}, "第 1 行：第 2 个字段"},
      {"example.org\tFALSE\t/\tFALSE\t0\ta\tv\twith tab\n", {}, "第 1 行：第 8 个字段"},
  };
  for (const auto& c : cases) {
    // Prints control bytes as escapes, so a failing binary case stays readable.
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const CookieFile file = ParseCookieFile(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(file.error, "");
      EXPECT_EQ(FileCookies(file), c.cookies);
    } else {
      // The expected part is never empty here, so a file that parses without an error fails this
      // check too.
      EXPECT_NE(file.error.find(c.error), std::string::npos) << file.error;
    }
  }
}

// These match the lines for a.example and b.example in the merge test, so passing them on
// unchanged means that the run did nothing to them.
const Cookie kA{"a.example", "/", false, false, 0, "a", "1", "Lax"};
const Cookie kB{"b.example", "/", false, false, 0, "b", "2", "Lax"};
const Cookie kC{"c.example", "/", false, false, 0, "c", "3", "Strict"};

// Takes its cookie by value, so the shared constants stay as they are.
Cookie With(Cookie cookie, const std::string& value) {
  cookie.value = value;
  return cookie;
}

// The run read `read`, gave the engine `given` and ends with `now`; the file
// then holds `current`.
TEST(CookieFileTest, WritesBackTheRunsChangesIntoTheFileAsItNowIs) {
  // The last cookie expired long ago, at 1000, and is not in `given`. The run never had it, so its
  // absence from `now` must not count as a removal.
  const std::string read =
      "# Netscape HTTP Cookie File\n"
      "a.example\tFALSE\t/\tFALSE\t0\ta\t1\tLax\n"
      "a line of another tool's\n"
      "b.example\tFALSE\t/\tFALSE\t0\tb\t2\tLax\n"
      "gone.example\tFALSE\t/\tFALSE\t1000\told\to\tLax\n";
  // The base for the comparison: a cookie here but not in `now` was removed by the run, one with
  // another value was changed, and one only in `now` was added.
  const std::vector<Cookie> given = {kA, kB};
  // In the third case the file holds a=9 where the run read a=1, so the removal is dropped; b,
  // which the run left alone, is not put back. New lines follow the current file, not the one
  // read: with seven fields there, c is added without its "Strict". In the last case the values
  // with ";" and a control byte cannot be written, so b and c are named in `left_out`.
  const struct {
    std::string name;
    std::string current;
    std::vector<Cookie> now;
    std::string written;
    std::vector<std::string> left_out;
  } cases[] = {
      {"lines stay in place; a changed cookie keeps its eighth field, a new one gets one",
       read,
       {kA, With(kB, "20"), kC},
       "# Netscape HTTP Cookie File\n"
       "a.example\tFALSE\t/\tFALSE\t0\ta\t1\tLax\n"
       "a line of another tool's\n"
       "b.example\tFALSE\t/\tFALSE\t0\tb\t20\tLax\n"
       "gone.example\tFALSE\t/\tFALSE\t1000\told\to\tLax\n"
       "c.example\tFALSE\t/\tFALSE\t0\tc\t3\tStrict\n",
       {}},
      {"another run's cookies are kept, ours added and removed",
       read + "d.example\tFALSE\t/\tFALSE\t0\td\t4\tLax\n",
       {kB, kC},
       "# Netscape HTTP Cookie File\n"
       "a line of another tool's\n"
       "b.example\tFALSE\t/\tFALSE\t0\tb\t2\tLax\n"
       "gone.example\tFALSE\t/\tFALSE\t1000\told\to\tLax\n"
       "d.example\tFALSE\t/\tFALSE\t0\td\t4\tLax\n"
       "c.example\tFALSE\t/\tFALSE\t0\tc\t3\tStrict\n",
       {}},
      {"a cookie another run changed is not removed",
       "a.example\tFALSE\t/\tFALSE\t0\ta\t9\n",
       {kB, kC},
       "a.example\tFALSE\t/\tFALSE\t0\ta\t9\n"
       "c.example\tFALSE\t/\tFALSE\t0\tc\t3\n",
       {}},
      {"an empty file gets the format's first line",
       "",
       {With(kA, "10"), With(kB, "2; Domain=evil"), With(kC, "\x01")},
       "# Netscape HTTP Cookie File\n"
       "a.example\tFALSE\t/\tFALSE\t0\ta\t10\n",
       {"b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so that names left out in one cannot show up in the next.
    std::vector<std::string> left_out;
    EXPECT_EQ(
        MergedCookieFile(ParseCookieFile(read), ParseCookieFile(c.current), given, c.now, left_out),
        c.written);
    EXPECT_EQ(left_out, c.left_out);
  }
}

// Compares inode numbers to tell a replaced file from an untouched one, which equal contents could
// not show.
TEST(CookieFileTest, WriteBackReadsTheFileAgainAndLeavesItAloneWhenNothingChanges) {
  TempFolder folder("cookie_file_test.");
  const std::string path = folder.Join("cookies.txt");
  const std::string read = "a.example\tFALSE\t/\tFALSE\t0\ta\t1\n";
  // Stands for another run that added d after this one had read the file.
  const std::string other = read + "d.example\tFALSE\t/\tFALSE\t0\td\t4\n";
  TempFolder::WriteFile(path, other);
  struct stat before {};
  stat(path.c_str(), &before);
  // What another run wrote, with this run's change to it, already there.
  EXPECT_EQ(WriteBackCookies(path, ParseCookieFile(read), {kA}, {kA, With(kB, "2")}), "");
  // d survives although this run never read it, and b gets seven fields like the lines around it.
  EXPECT_EQ(TempFolder::ReadFile(path), other + "b.example\tFALSE\t/\tFALSE\t0\tb\t2\n");
  struct stat after {};
  stat(path.c_str(), &after);
  // A new inode means that another file took the path; overwriting in place would have kept the
  // number.
  EXPECT_NE(after.st_ino, before.st_ino);
  // The same call again finds b=2 already in the file, so there is nothing to write.
  EXPECT_EQ(WriteBackCookies(path, ParseCookieFile(read), {kA}, {kA, With(kB, "2")}), "");
  struct stat again {};
  stat(path.c_str(), &again);
  EXPECT_EQ(again.st_ino, after.st_ino);
  // A file turned into something else meanwhile is kept as it is.
  TempFolder::WriteFile(path, kSqlite);
  // This call would remove a and add b, but the file no longer parses as cookies, so it returns a
  // message instead of writing.
  EXPECT_NE(WriteBackCookies(path, ParseCookieFile(read), {kA}, {kB}).find("保留原样"),
            std::string::npos);
  EXPECT_EQ(TempFolder::ReadFile(path), kSqlite);
}

}  // namespace
}  // namespace vidrelle
