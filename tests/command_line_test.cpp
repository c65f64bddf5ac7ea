// Parsing the command line, the default width and the output names.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/output_names.h"
#include "command_line_cases.h"
#include "temp_folder.h"

namespace vidrelle {
namespace {

using Kind = CommandLine::Kind;
using capture::PictureType;

// Rows pair an argument list with the request it must give. A value may follow its option or an
// equals sign, a lone -- makes -odd an address, and a later --width replaces the earlier list, so
// 20,2000,2048,2560 followed by 2560 leaves {2560}.
TEST(CommandLineTest, AcceptedRequests) {
  const struct {
    std::vector<std::string> args;
    Kind kind;
    PictureType type;
    // Empty when the line gives no --width: the parser leaves the list empty rather than filling
    // in a default.
    std::vector<int> widths;
    // Rows without --wait expect 60, so that is the parser's default in seconds.
    double wait;
    std::string output, address;
    bool verbose = false;
  } cases[] = {
      {{}, Kind::Window, PictureType::Png, {}, 60, "", ""},
      {{"--help"}, Kind::Help, PictureType::Png, {}, 60, "", ""},
      {{"--version"}, Kind::Version, PictureType::Png, {}, 60, "", ""},
      {{"--output", "a.gif", "--help"}, Kind::Help, PictureType::Png, {}, 60, "a.gif", ""},
      {{"--output", "a.png", "x.html"}, Kind::Capture, PictureType::Png, {}, 60, "a.png", "x.html"},
      {{"--output=b.JPG", "--width=1024", "--wait", "2.5", "https://e.org/"},
       Kind::Capture,
       PictureType::Jpeg,
       {1024},
       2.5,
       "b.JPG",
       "https://e.org/"},
      {{"--width", "1400,1024,640", "--output", "o-{width}.bmp", "--", "-odd"},
       Kind::Capture,
       PictureType::Bitmap,
       {1400, 1024, 640},
       60,
       "o-{width}.bmp",
       "-odd"},
      {{"--output", "c.jpeg", "--width", "20,2000,2048,2560", "--width", "2560", "/p"},
       Kind::Capture,
       PictureType::Jpeg,
       {2560},
       60,
       "c.jpeg",
       "/p"},
      {{"--output", "{width}.png", "--width", "800,800", "p"},
       Kind::Capture,
       PictureType::Png,
       {800, 800},
       60,
       "{width}.png",
       "p"},
      {{"--verbose", "--output", "v.png", "p"},
       Kind::Capture,
       PictureType::Png,
       {},
       60,
       "v.png",
       "p",
       true},
      // Names that only look like a script address: a host and a path.
      {{"--output", "j.png", "javascript.example.org/x"},
       Kind::Capture,
       PictureType::Png,
       {},
       60,
       "j.png",
       "javascript.example.org/x"},
      {{"--output", "j.png", "/tmp/javascript:x"},
       Kind::Capture,
       PictureType::Png,
       {},
       60,
       "j.png",
       "/tmp/javascript:x"},
  };
  for (const auto& c : cases) {
    const CommandLine parsed = ParseCommandLine(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // An assertion rather than an expectation: with the wrong kind the request fields below mean
    // nothing, so the test stops here and prints the parser's own error.
    ASSERT_EQ(parsed.kind, c.kind) << parsed.error;
    // Help and version rows are judged by kind alone, and their other columns are filler. The row
    // with a.gif shows --help winning over an output name that is refused in a capture request.
    if (c.kind != Kind::Capture) continue;
    EXPECT_EQ(parsed.request.type, c.type);
    // Order and repeats are kept as typed: 800,800 comes back as two entries.
    EXPECT_EQ(parsed.request.widths, c.widths);
    // Exact comparison of doubles is sound here because 60 and 2.5 have exact binary forms.
    EXPECT_EQ(parsed.request.wait_seconds, c.wait);
    EXPECT_EQ(parsed.request.output, c.output);
    EXPECT_EQ(parsed.request.addresses, std::vector<std::string>{c.address});
    EXPECT_EQ(parsed.request.verbose, c.verbose);
  }
}

// Each row pairs a line with a piece of the message it must produce, mostly the offending value in
// Chinese quotation marks or the option's name. Limits are tried one step outside: 19 and 2001 for
// widths, 0 and 17 for jobs, 3601 for the wait.
TEST(CommandLineTest, RefusedRequestsSayWhy) {
  const testing::Refused cases[] = {
      {{"--output", "a.png", "--width", "19", "p"}, "“19”"},
      {{"--output", "a.png", "--width", "2001", "p"}, "“2001”"},
      {{"--output", "a.png", "--width", "2100", "p"}, "“2100”"},
      {{"--output", "a.png", "--width", "0x400", "p"}, "“0x400”"},
      {{"--output", "a.png", "--width", " 800", "p"}, "“ 800”"},
      {{"--output", "a.png", "--width", "1024,", "p"}, "“1024,”"},
      {{"--output", "a.png", "--width", "", "p"}, "宽度"},
      {{"--output", "a.gif", "p"}, "“a.gif”"},
      {{"--output", "png", "p"}, "“png”"},
      {{"--output", "a.png"}, "地址"},
      {{"p"}, "--output"},
      {{"--output", "a.png", "p", "q"}, "{n} 或 {name}"},
      {{"--output", "{width}.png", "--width", "800,640", "p", "q"}, "{n} 或 {name}"},
      {{"--output", "{n}.png", "--width", "800,640", "p", "q"}, "{width}"},
      {{"--output", "{name}.png", "https://e.org/a", "http://e.org/a"}, "“e.org_a”"},
      {{"--output", "{name}.png", "same", "same"}, "{n}"},
      {{"--output", "{n}.png", "p", "javascript:void(0)"}, "“javascript:void(0)”"},
      {{"--output", "{n}.png", "p", " "}, "地址是空的"},
      {{"--output", "a.png", "--input", ""}, "--input"},
      {{"--output", "a.png", "--input"}, "--input"},
      {{"--output", "a.png", "--jobs", "0", "p"}, "“0”"},
      {{"--output", "a.png", "--jobs", "17", "p"}, "“17”"},
      {{"--output", "a.png", "--jobs=two", "p"}, "“two”"},
      {{"--output", "a.png", "--jobs", "-1", "p"}, "“-1”"},
      {{"--json=yes", "--output", "a.png", "p"}, "--json"},
      {{"--output"}, "--output"},
      {{"--output", "a.png", "--frobnicate", "p"}, "--frobnicate"},
      {{"-o", "a.png", "p"}, "-o"},
      {{"--output", "a.png", "--width", "1400,1024", "p"}, "{width}"},
      {{"--output", "a.png", "--wait", "0", "p"}, "“0”"},
      {{"--output", "a.png", "--wait", "-1", "p"}, "“-1”"},
      {{"--output", "a.png", "--wait", "soon", "p"}, "“soon”"},
      {{"--output", "a.png", "--wait", "3601", "p"}, "“3601”"},
      {{"--help=yes"}, "--help"},
      {{"--verbose=yes", "--output", "a.png", "p"}, "--verbose"},
      // A script address loads no page: refused at once rather than waited for.
      {{"--output", "a.png", "javascript:alert(1)"}, "“javascript:alert(1)”"},
      {{"--output", "a.png", " JavaScript:void(0)"}, "javascript: 地址"},
      {{"--output", "a.png", "JAVASCRIPT:history.back()"}, "javascript: 地址"},
  };
  for (const auto& c : cases) {
    // Names the row in failures reported from inside the helper, whose own location would not tell
    // which arguments were tried.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    testing::RefusedSaying(c.args, c.says);
  }
}

// Options and addresses may be mixed freely, and addresses keep their order: a --jobs 4 b gives
// {a, b}. Jobs default to 1, and 16 is still taken while 17 is refused in the table above.
TEST(CommandLineTest, RunOptions) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> addresses;
    // Empty without --input. A lone - is stored as it stands, and an input list alone is enough,
    // since the row with list.txt gives no address.
    std::string input;
    int jobs;
    bool json;
  } cases[] = {
      {{"--output", "{n}.png", "a", "b", "c"}, {"a", "b", "c"}, "", 1, false},
      {{"--output", "{name}.png", "--json", "a", "--jobs", "4", "b"}, {"a", "b"}, "", 4, true},
      {{"--output=x.png", "--input", "list.txt"}, {}, "list.txt", 1, false},
      {{"--output", "{n}.png", "--input=-", "a", "--jobs=16"}, {"a"}, "-", 16, false},
      // The list may hold one address or more: the name is checked once it is read.
      {{"--output", "x.png", "--input", "l", "a"}, {"a"}, "l", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::optional<CaptureRequest> request = testing::RequestOf(c.args);
    // Without a request there is nothing to compare, so the loop goes on to the next row instead
    // of reading an empty optional.
    if (!request) continue;
    EXPECT_EQ(request->addresses, c.addresses);
    EXPECT_EQ(request->input, c.input);
    EXPECT_EQ(request->jobs, c.jobs);
    EXPECT_EQ(request->json, c.json);
  }
}

// An address that names a file that exists loads that file, relative to the
// working folder or below the home folder; any other is completed as a
// browser's address bar completes it.
TEST(CommandLineTest, AddressesThatNameFilesLoadThem) {
  testing::TempFolder root("command_line_files.");
  // The folder serves two rows: sub/../page.html passes through it, and the bare name sub shows
  // that existing is not enough to be loaded as a file.
  std::filesystem::create_directories(root.Join("work/sub"));
  std::filesystem::create_directories(root.Join("home"));
  testing::TempFolder::WriteFile(root.Join("work/page.html"), "p");
  testing::TempFolder::WriteFile(root.Join("work/a b.html"), "p");
  // Lies beside the working folder, so it is reached once through ../ and once by its full path.
  testing::TempFolder::WriteFile(root.Join("up.html"), "p");
  testing::TempFolder::WriteFile(root.Join("home/doc.html"), "p");
  // Both folders are handed to AddressToLoad as arguments, so the result does not hang on where
  // the test runs or on the user's real home.
  const std::string work = root.Join("work"), home = root.Join("home");
  // The expected addresses are made by plain joining, which holds only while the temporary path is
  // absolute and has no characters that need percent encoding. Only the space in a b.html is
  // expected to be encoded, as %20.
  const std::string file = "file://" + root.path();
  const struct {
    std::string given, loaded;
  } cases[] = {
      {"page.html", file + "/work/page.html"},
      {"./page.html", file + "/work/page.html"},
      {"  sub/../page.html ", file + "/work/page.html"},
      {"a b.html", file + "/work/a%20b.html"},
      {"../up.html", file + "/up.html"},
      {"~/doc.html", file + "/home/doc.html"},
      {"missing.html", "https://missing.html"},
      {"sub", "https://sub"},  // a folder is no page
      {"example.org/x", "https://example.org/x"},
      {"localhost:8080/x", "https://localhost:8080/x"},
      {"https://example.org/", "https://example.org/"},
      {root.Join("up.html"), file + "/up.html"},
  };
  for (const auto& c : cases) {
    // Blanks around the address are dropped and dot segments are resolved, so "  sub/../page.html
    // " loads the same file as page.html.
    EXPECT_EQ(AddressToLoad(c.given, work, home), c.loaded) << c.given;
  }
  // With no home folder the tilde cannot be resolved, so even though home/doc.html exists the text
  // is completed like any other address.
  EXPECT_EQ(AddressToLoad("~/doc.html", work, ""), "https://~/doc.html");
}

// The folders of a picture are made as mkdir -p makes them; a folder that
// cannot be is told.
TEST(CommandLineTest, OutputFoldersAreMadeOrTold) {
  testing::TempFolder root("command_line_out.");
  // A plain file placed where a folder will be wanted below. Creating a folder under that name
  // fails whatever rights the test runs with.
  testing::TempFolder::WriteFile(root.Join("file"), "x");
  // An empty string means success. The last part of the path is the picture itself, so only a/b/c
  // is to be made.
  EXPECT_EQ(PrepareOutputFolder(root.Join("a/b/c/p.png")), "");
  EXPECT_TRUE(std::filesystem::is_directory(root.Join("a/b/c")));
  EXPECT_EQ(PrepareOutputFolder(root.Join("a/b/c/p.png")), "");  // made already
  const std::string error = PrepareOutputFolder(root.Join("file/p.png"));
  // The message must quote the folder that could not be made, not the path of the picture.
  EXPECT_NE(error.find("“" + root.Join("file") + "”"), std::string::npos) << error;
}

// CompleteAddresses changes the request in place: the addresses already given stay first and those
// of the list follow, so a with a list of b and c gives {a, b, c}. Lines are trimmed, CRLF ends
// are accepted, the last line needs no line end, and blank lines and lines starting with # are
// skipped.
TEST(CommandLineTest, AddressListsAreReadAndCheckedWithTheOutputName) {
  testing::TempFolder folder("command_line_list.");
  const std::string list = folder.Join("pages.txt");
  // The output name is judged against the combined addresses: one.png will do for a list of one,
  // but not once given.html is added. A list with no addresses is refused even when the command
  // line gave one, and x/a clashes with x_a because both shorten to x_a.
  const struct {
    const char* contents;  // nullptr: no file
    std::vector<std::string> given;
    std::string output;
    std::vector<std::string> addresses;  // empty: refused
    std::string says;
  } cases[] = {
      {"a.html\n\n  # a note\n#b.html\n\t c.html \r\n   \n",
       {},
       "{n}.png",
       {"a.html", "c.html"},
       ""},
      {"b\r\nc", {"a"}, "{name}.png", {"a", "b", "c"}, ""},
      {"only.html\n", {}, "one.png", {"only.html"}, ""},
      {"only.html\n", {"given.html"}, "one.png", {}, "{n} 或 {name}"},
      {"# nothing\n\n", {}, "{n}.png", {}, "没有地址"},
      {"", {"a"}, "{n}.png", {}, "没有地址"},
      {nullptr, {}, "{n}.png", {}, "pages.txt"},
      {"x/a\nx_a\n", {}, "{name}.png", {}, "“x_a”"},
      {"p\njavascript:alert(1)\n", {}, "{n}.png", {}, "javascript:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents ? c.contents : "no file");
    // Clears the previous row's list, so that the row without contents really finds no file. A
    // failure when there is nothing to remove does not matter.
    std::remove(list.c_str());
    if (c.contents) testing::TempFolder::WriteFile(list, c.contents);
    CaptureRequest request;
    request.output = c.output;
    request.addresses = c.given;
    request.input = list;
    const std::string error = CompleteAddresses(request);
    if (c.addresses.empty()) {
      // A search for an empty text succeeds in any message, so a refused row must fill says or it
      // would check nothing.
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(request.addresses, c.addresses);
    }
  }
}

// Whatever the address holds, its name stays one file inside the output's folder.
TEST(CommandLineTest, SafeFileNames) {
  // Both long addresses must exceed the bound to be cut. This one is single-byte text, while the
  // next repeats a character of three UTF-8 bytes, so a cut at a fixed byte could fall inside a
  // character.
  const std::string long_path = "https://e.org/" + std::string(200, 'x');
  const std::string long_chinese = "https://e.org/" + [] {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "页";
    return text;
  }();
  // The scheme goes, a run of unsuitable characters becomes one underscore, and dots and
  // underscores at the ends are dropped: ../../etc/passwd gives etc_passwd. When nothing is left
  // the name is page. One literal is split after \x01 because a hex escape takes in every hex
  // digit that follows, and d is one.
  const struct {
    std::string address;
    std::string name;
  } cases[] = {
      {"https://example.org/docs/a.html?q=1&r=2#top", "example.org_docs_a.html_q_1_r_2_top"},
      {"file:///tmp/x.html", "tmp_x.html"},
      {"example.org", "example.org"},
      {"../../etc/passwd", "etc_passwd"},
      {".hidden", "hidden"},
      {"..", "page"},
      {"/", "page"},
      {"", "page"},
      {"a\\b\\..\\c", "a_b_.._c"},
      {"a\nb\tc\x01"
       "d\x7f",
       "a_b_c_d"},
      {"https://e.org/\xc2\x85x", "e.org_x"},  // U+0085, a control of its own
      {"https://e.org/\xff\xfe.", "e.org"},    // bytes that are not UTF-8
      {"https://例子.中国/页面?名=值", "例子.中国_页面_名_值"},
      {"a b\"c'd*e:f|g<h>i", "a_b_c_d_e_f_g_h_i"},
      {"https://e.org/{n}{width}", "e.org_n_width"},
      {" https://e.org/ ", "e.org"},
  };
  for (const auto& c : cases) {
    // The address is printed escaped, as some rows hold control characters or bytes that are not
    // valid UTF-8.
    EXPECT_EQ(SafeFileName(c.address), c.name) << ::testing::PrintToString(c.address);
  }
  // Long names are cut to a bound on a character's edge and told apart by a hash.
  for (const std::string& address : {long_path, long_chinese}) {
    const std::string name = SafeFileName(address);
    EXPECT_LE(name.size(), kMaxSafeNameBytes);
    // Backing up to a character's edge costs at most two bytes for these texts, so a much shorter
    // name would mean that too much was cut.
    EXPECT_GT(name.size(), kMaxSafeNameBytes - 4);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(name.rfind("e.org_", 0), 0u) << name;
    EXPECT_EQ(name, SafeFileName(address));
    // The extra letter lies beyond the cut, so the readable parts agree and only the hash can make
    // the names differ.
    EXPECT_NE(name, SafeFileName(address + "y"));
    // Neither address contains a dash, so one found within the last twelve bytes of the bound must
    // be the one set before the hash.
    EXPECT_NE(name.find('-', kMaxSafeNameBytes - 12), std::string::npos) << name;
  }
  // The prefix e.org_ takes six bytes and the character three, so this slice is the first
  // character after it, kept whole.
  EXPECT_EQ(SafeFileName(long_chinese).substr(6, 3), "页");
}

TEST(CommandLineTest, OutputNameForEachPicture) {
  // Fields are matched by exact spelling, and anything else stays as text. In {N}{n{name}}.png,
  // {N} is no field, {n is not closed before the next brace, and {name} becomes p, leaving
  // {N}{np}.png. Slashes in the pattern remain folders, while x/y as an address becomes x_y.
  const struct {
    const char* pattern;
    int number;
    const char* address;
    int width;
    const char* path;
  } cases[] = {
      {"out/{n}-{name}-{width}.png", 3, "https://e.org/a", 640, "out/3-e.org_a-640.png"},
      {"{name}/{name}.jpg", 1, "x/y", 20, "x_y/x_y.jpg"},
      {"{n}{n}.bmp", 12, "p", 800, "1212.bmp"},
      {"plain.png", 2, "p", 800, "plain.png"},
      {"{N}{n{name}}.png", 1, "p", 800, "{N}{np}.png"},
      {"p-{width}.png", 1, "p", 1024, "p-1024.png"},
      {"{width}/{width}.jpg", 1, "p", 640, "640/640.jpg"},
      {"{Width}{width", 1, "p", 800, "{Width}{width"},
      // What the address gives is not read again for fields.
      {"{name}.png", 1, "{width}", 800, "width.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutputPath(c.pattern, c.number, c.address, c.width), c.path) << c.pattern;
  }
}

TEST(CommandLineTest, PageStepsAndIdentity) {
  using Scheme = CaptureRequest::ColorScheme;
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Mixes both ways of writing a value and repeats some options. Each --hide adds one entry, and
  // .chat, .ad stays a single entry despite its comma, whereas the second --delay replaces the
  // first.
  const std::vector<std::string> args = {"--output",
                                         "a.png",
                                         "--hide",
                                         "#banner",
                                         "--hide=.chat, .ad",
                                         "--style",
                                         "s.css",
                                         "--script=run.js",
                                         "--delay",
                                         "0",
                                         "--delay",
                                         "1.5",
                                         "--wait-for",
                                         "#chart svg",
                                         "--user-agent",
                                         "Test/1 (X11)",
                                         "--header",
                                         "Accept-Language:  zh-CN ",
                                         "--header=X-Empty:",
                                         "--header",
                                         "X-Tab: a\tb",
                                         "--cookies",
                                         "c.txt",
                                         "--color-scheme",
                                         "dark",
                                         "p"};
  const CommandLine parsed = ParseCommandLine(args);
  ASSERT_EQ(parsed.kind, Kind::Capture) << parsed.error;
  const CaptureRequest& r = parsed.request;
  // The outer parentheses keep the commas within the braces from being taken as separate macro
  // arguments.
  EXPECT_EQ(r.hide, (std::vector<std::string>{"#banner", ".chat, .ad"}));
  EXPECT_EQ(r.style_file, "s.css");
  EXPECT_EQ(r.script_file, "run.js");
  EXPECT_EQ(r.delay_seconds, 1.5);
  EXPECT_EQ(r.wait_for, "#chart svg");
  EXPECT_EQ(r.user_agent, "Test/1 (X11)");
  // Blanks around a value are trimmed but a tab inside it stays, and a header with nothing after
  // its colon is kept with an empty value.
  EXPECT_EQ(r.headers, (Headers{{"Accept-Language", "zh-CN"}, {"X-Empty", ""}, {"X-Tab", "a\tb"}}));
  EXPECT_EQ(r.cookies_file, "c.txt");
  EXPECT_EQ(r.color_scheme, Scheme::Dark);
  EXPECT_EQ(
      ParseCommandLine({"--output", "a.png", "--color-scheme=light", "p"}).request.color_scheme,
      Scheme::Light);
  // A line without these options shows the defaults: no delay, the default color scheme and empty
  // lists.
  const CaptureRequest plain = ParseCommandLine({"--output", "a.png", "p"}).request;
  EXPECT_EQ(plain.color_scheme, Scheme::Default);
  EXPECT_EQ(plain.delay_seconds, 0);
  EXPECT_TRUE(plain.hide.empty() && plain.headers.empty() && plain.wait_for.empty());
}

TEST(CommandLineTest, RefusedPageStepsAndIdentitySayWhy) {
  // Rows hold only the option under test. Line breaks are refused in the user agent and in
  // headers, where they would otherwise end the value and start another header line. Header names
  // may not be empty or hold a space or non-ASCII letters.
  const testing::Refused cases[] = {
      {{"--hide", ""}, "--hide"},
      {{"--wait-for", " "}, "--wait-for"},
      {{"--style", ""}, "--style"},
      {{"--script="}, "--script"},
      {{"--cookies", ""}, "--cookies"},
      {{"--delay", "-1"}, "“-1”"},
      {{"--delay", "3601"}, "“3601”"},
      {{"--delay", "soon"}, "“soon”"},
      {{"--user-agent", ""}, "--user-agent"},
      {{"--user-agent", "A\r\nX-Evil: 1"}, "用户代理"},
      {{"--header", "NoColon"}, "“NoColon”"},
      {{"--header", ": v"}, "“: v”"},
      {{"--header", "Bad Name: v"}, "“Bad Name: v”"},
      {{"--header", "X-A: v\r\nX-B: w"}, "请求头"},
      {{"--header", "X-A: v\nw"}, "请求头"},
      {{"--header", "X-A: v\x7f"}, "请求头"},
      {{"--header", "X-\xc3\xa9: v"}, "请求头"},
      {{"--color-scheme", "blue"}, "“blue”"},
      {{"--color-scheme"}, "--color-scheme"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--output", "a.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // A row of one argument makes three in all and gets no address, because p after a bare
    // --color-scheme would be taken as its value. Rows of two make four and get the address, so a
    // missing one cannot be the reason for refusal.
    if (args.size() > 3) args.push_back("p");
    SCOPED_TRACE(::testing::PrintToString(args));
    testing::RefusedSaying(args, c.says);
  }
}

TEST(CommandLineTest, ScaleAndSelector) {
  // Scales 1 to 3 are taken as whole numbers, so 0, 4 and 2.0 are refused, and a repeated --scale
  // keeps the last value. Only the first equals sign splits an option, which leaves a[href='x=y']
  // intact.
  const struct {
    std::vector<std::string> args;
    // The 0 in refused rows is filler, as no request is left to compare it with.
    int scale;
    std::string selector;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"--output", "a.png", "p"}, 1, "", ""},
      {{"--scale", "2", "--output", "a.png", "p"}, 2, "", ""},
      {{"--scale=3", "--output", "a.png", "--scale", "1", "p"}, 1, "", ""},
      {{"--output", "a.png", "--selector", "#main > p", "p"}, 1, "#main > p", ""},
      {{"--selector=a[href='x=y']", "--scale=2", "--output", "a.png", "p"}, 2, "a[href='x=y']", ""},
      {{"--output", "a.png", "--scale", "4", "p"}, 0, "", "“4”"},
      {{"--output", "a.png", "--scale", "0", "p"}, 0, "", "“0”"},
      {{"--output", "a.png", "--scale", "2.0", "p"}, 0, "", "“2.0”"},
      {{"--output", "a.png", "--scale=", "p"}, 0, "", "“”"},
      {{"--output", "a.png", "p", "--scale"}, 0, "", "--scale"},
      {{"--output", "a.png", "--selector", "", "p"}, 0, "", "--selector"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::optional<CaptureRequest> request = testing::TakenOrRefused(c.args, c.error);
    if (!request) continue;
    EXPECT_EQ(request->scale, c.scale);
    // The request holds a list of selectors, so the single column is turned into a list of none or
    // one.
    EXPECT_EQ(request->selectors, c.selector.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{c.selector});
  }
}

// Each selector in its order; a clip as four numbers; what they refuse, before
// anything loads.
TEST(CommandLineTest, PartsAndTransparency) {
  using Strings = std::vector<std::string>;
  // Two selectors need {k} in the name or their pictures would share one file, and {k} without a
  // selector is refused as well. A clip needs exactly four plain whole numbers, with no negative
  // position and no zero size, and cannot be joined with a selector.
  const struct {
    Strings args;
    Strings selectors;
    std::string clip;   // "x,y,w,h" as taken; empty: none
    std::string error;  // empty: accepted
  } cases[] = {
      {{"--output", "{k}.png", "--selector", "#a", "--selector=.b", "p"}, {"#a", ".b"}, "", ""},
      {{"--output", "a-{k}.png", "--selector", "#a", "p"}, {"#a"}, "", ""},
      {{"--output", "a.png", "--clip", "0,3000,800,600", "p"}, {}, "0,3000,800,600", ""},
      {{"--clip=5,6,7,8", "--output", "a.webp", "--omit-background", "p"}, {}, "5,6,7,8", ""},
      {{"--output", "a.png", "--omit-background", "p"}, {}, "", ""},
      {{"--output", "a.png", "--selector", "#a", "--selector", ".b", "p"}, {}, "", "{k}"},
      {{"--output", "-", "--selector", "#a", "--selector", ".b", "p"}, {}, "", "只能写一张图片"},
      {{"--output", "a-{k}.png", "p"}, {}, "", "{k}"},
      {{"--output", "a.png", "--clip", "0,0,10,10", "--selector", "#a", "p"}, {}, "", "--clip"},
      {{"--output", "a.png", "--clip", "0,0,10", "p"}, {}, "", "“0,0,10”"},
      {{"--output", "a.png", "--clip", "0,0,10,10,", "p"}, {}, "", "“0,0,10,10,”"},
      {{"--output", "a.png", "--clip", "-1,0,10,10", "p"}, {}, "", "“-1,0,10,10”"},
      {{"--output", "a.png", "--clip", "0,0,0,10", "p"}, {}, "", "“0,0,0,10”"},
      {{"--output", "a.png", "--clip", "0,0,10,1e3", "p"}, {}, "", "“0,0,10,1e3”"},
      {{"--output", "a.png", "--clip", "", "p"}, {}, "", "“”"},
      {{"--output", "a.jpg", "--omit-background", "p"}, {}, "", "JPEG 和 BMP"},
      {{"--output", "a.bmp", "--omit-background", "p"}, {}, "", "JPEG 和 BMP"},
      {{"--output", "-", "--type", "jpeg", "--omit-background", "p"}, {}, "", "JPEG 和 BMP"},
      {{"--output", "a.png", "--omit-background=1", "p"}, {}, "", "不带值"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::optional<CaptureRequest> request = testing::TakenOrRefused(c.args, c.error);
    if (!request) continue;
    EXPECT_EQ(request->selectors, c.selectors);
    const auto& clip = request->clip;
    // The clip is joined back into text so that one column covers both a clip and none: 5,6,7,8
    // must return in the order left, top, width, height.
    EXPECT_EQ(clip ? std::to_string(clip->left) + "," + std::to_string(clip->top) + "," +
                         std::to_string(clip->width) + "," + std::to_string(clip->height)
                   : "",
              c.clip);
    // The expected value is read from the row's own arguments. Looking for the bare switch is
    // enough, since the form with =1 is refused before this point.
    const bool omit = std::find(c.args.begin(), c.args.end(), "--omit-background") != c.args.end();
    EXPECT_EQ(request->omit_background, omit);
  }
  // The last argument fills {k}, at each place it appears: picture 2, part 3 gives 2-3-3.
  EXPECT_EQ(OutputPath("s/{n}-{k}-{k}.png", 2, "a", 640, 3), "s/2-3-3.png");
}

TEST(CommandLineTest, WidthsAreThePresetsAndTheCustomRange) {
  // Any width from 20 to 2000 is taken, and above that only 2048 and 2560 among those tried. The
  // refused values sit just outside the range, beside the presets or between them.
  for (int width : {20, 21, 640, 1999, 2000, 2048, 2560}) EXPECT_TRUE(IsCaptureWidth(width));
  for (int width : {-1, 0, 19, 2001, 2047, 2100, 2561}) EXPECT_FALSE(IsCaptureWidth(width));
}

TEST(CommandLineTest, DefaultWidthIsTheStoredPreset) {
  testing::TempFolder folder("command_line_test.");
  const std::string path = folder.Join("Latiscope.ini");
  // The stored number is a position in the preset list, counted from zero, not a width: 2 gives
  // 800, 3 gives 640 and 6 gives 2560. Section and key ignore case, and 0x2 is read as
  // hexadecimal, unlike a width on the command line. Values such as 7, -1 and abc, a missing key
  // and a missing file fall back to 1400.
  const struct {
    const char* contents;  // nullptr: no file
    int width;
  } cases[] = {{nullptr, 1400},
               {"[ScreenWidth]\r\nDefault=3\r\n", 640},
               {"[screenwidth]\nDEFAULT=6\n", 2560},
               {"[ScreenWidth]\nDefault=0x2\n", 800},
               {"[ScreenWidth]\nDefault=7\n", 1400},
               {"[ScreenWidth]\nDefault=-1\n", 1400},
               {"[ScreenWidth]\nDefault=abc\n", 1400},
               {"[FirstPage]\nFirstPage=x\n", 1400}};
  for (const auto& c : cases) {
    // Each row starts without a file, so a width stored by an earlier row cannot carry over.
    std::remove(path.c_str());
    if (c.contents) testing::TempFolder::WriteFile(path, c.contents);
    EXPECT_EQ(StoredPresetWidth(path), c.width) << (c.contents ? c.contents : "no file");
  }
}

}  // namespace
}  // namespace vidrelle
