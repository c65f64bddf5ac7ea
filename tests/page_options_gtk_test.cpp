// The command line's page steps and the browser's identity, as a user runs
// them: the real binary and engine, local pages and a loopback server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "png_read.h"
#include "program_run.h"
#include "program_test.h"
#include "temp_folder.h"

namespace vidrelle {
namespace {

using testing::OwnLines;
using testing::ProgramRun;
using testing::TempFolder;

// Written as 0xRRGGBB and compared exactly with the picture's pixels: rgb(200,0,0) in the page is
// 0xC80000, as 200 is 0xC8. A colour changed in the page's styles or in a case's script has to be
// changed here too.
constexpr uint32_t kRed = 0xC80000, kGreen = 0x008000, kBlue = 0x0000C8, kPurple = 0xC800C8,
                   kDark = 0x0A141E;

// A red banner over a green block, and a box whose colour the cases change.
constexpr char kPage[] =
    "<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
    "html,body{margin:0} div{height:200px}"
    "#banner{background:rgb(200,0,0)} #below{background:rgb(0,128,0)}"
    "#box{background:rgb(255,255,255)}"
    "@media (prefers-color-scheme: dark){#box{background:rgb(10,20,30)}}"
    "</style></head><body><div id=banner></div><div id=below></div><div id=box></div>"
    "<script>"
    // What the page adds and changes by itself a while after it has loaded.
    "addEventListener('load', () => setTimeout(() => {"
    "  const late = document.createElement('div');"
    "  late.id = 'late'; late.style.background = 'rgb(0,0,200)';"
    "  document.body.append(late);"
    "}, 2500));"
    "</script></body></html>";

// Looks for a colour anywhere in the picture, so a case can ask for its presence or absence
// without knowing where it lies or how large the picture is.
int Count(const testing::PngPicture& png, uint32_t colour) {
  int count = 0;
  for (int y = 0; y < png.height; ++y) {
    // The comparison adds 1 for a match and 0 otherwise.
    for (int x = 0; x < png.width; ++x) count += png.Pixel(x, y) == colour;
  }
  return count;
}

class PageOptionsTest : public testing::ProgramTest {
 protected:
  // Writes the page through the base class, which is complete by the time page_ is initialised, so
  // each test starts with page.html in place.
  PageOptionsTest() : ProgramTest("page_options"), page_(Page("page.html", kPage)) {}
  using ProgramTest::Page;
  // This overload would hide the base's Page(name, text) but for the using declaration above it.
  const std::string& Page() const { return page_; }

  const std::string page_;
};

// The page stacks blocks of 200 pixels: the banner at rows 0 to 199, the green block at 200 to
// 399, the box at 400 to 599. Row 300 is therefore green only while a hidden banner keeps its
// space; if the banner were taken out of the layout, the box would move up to that row.
TEST_F(PageOptionsTest, StepsShowInThePicture) {
  // With !important the rule wins over the page's own #box rule, whichever of the two sheets comes
  // first.
  TempFolder::WriteFile(File("green-box.css"), "#box { background: rgb(0, 128, 0) !important }\n");
  // Turns the box purple only after 300 ms, so its row passes only if the run waits for the
  // promise the script awaits before it takes the picture.
  TempFolder::WriteFile(File("purple.js"),
                        "await new Promise(done => setTimeout(done, 300));\n"
                        "document.getElementById('box').style.background = 'rgb(200,0,200)';\n");
  // The page adds its blue element 2500 ms after loading, so --delay 3 outlasts it by half a
  // second, while --wait-for finds it by its id. The row with \"nav, #none\" adds a selector that
  // matches nothing, which must not fail the run.
  const struct {
    std::vector<std::string> options;
    // A colour in present needs one pixel or more, a colour in absent must have none; colours in
    // neither list are not checked.
    std::vector<uint32_t> present, absent;
  } cases[] = {
      {{"--delay", "0"}, {kRed, kGreen}, {kPurple, kDark}},
      {{"--hide", "#banner", "--hide", "nav, #none"}, {kGreen}, {kRed}},
      {{"--style", File("green-box.css")}, {kRed, kGreen}, {}},
      {{"--script", File("purple.js")}, {kPurple}, {}},
      {{"--wait-for", "#late"}, {kBlue}, {}},
      {{"--delay", "3"}, {kBlue}, {}},
      {{"--color-scheme", "dark"}, {kDark}, {}},
      {{"--color-scheme", "light"}, {}, {kDark}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--output", File("shot.png"), Page()});
    const ProgramRun run = Program(args);
    // The rows all write shot.png, so a failed run must end the test here, before the picture of
    // an earlier row is read as its own.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const testing::PngPicture png = testing::ReadPng(File("shot.png"));
    ASSERT_TRUE(png.ok);
    for (uint32_t colour : c.present) EXPECT_GT(Count(png, colour), 0) << std::hex << colour;
    for (uint32_t colour : c.absent) EXPECT_EQ(Count(png, colour), 0) << std::hex << colour;
    // The block below the banner stays where the page has it.
    EXPECT_EQ(png.Pixel(10, 300), kGreen);
    // Row 500 lies in the box. Counting green would prove nothing about the sheet, as the block
    // below the banner is green without it.
    if (c.options[0] == "--style") {
      EXPECT_EQ(png.Pixel(10, 500), kGreen);
    }
  }
}

// Browsers side by side each take the hidden elements and the style sheet.
TEST_F(PageOptionsTest, EveryBrowserOfARunHidesAndStyles) {
  TempFolder::WriteFile(File("green-box.css"), "#box { background: rgb(0, 128, 0) !important }\n");
  // Three pages outnumber the two jobs, so one page has to wait its turn, and its picture is held
  // to the same checks. The {n} in the name becomes 1 to 3.
  const ProgramRun run =
      Program({"--jobs", "2", "--hide", "#banner", "--style", File("green-box.css"), "--output",
               File("shot-{n}.png"), Page(), Page(), Page()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const char* name : {"shot-1.png", "shot-2.png", "shot-3.png"}) {
    SCOPED_TRACE(name);
    const testing::PngPicture png = testing::ReadPng(File(name));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(Count(png, kRed), 0);
    // A point in the box, which is white unless the sheet was applied.
    EXPECT_EQ(png.Pixel(10, 500), kGreen);
  }
}

// A page of its own, with no style sheet of its own: the sheet given still applies.
TEST_F(PageOptionsTest, StyleSheetAppliesToAPageWithoutSheets) {
  // The page has only style attributes, no style element or link, so there is no sheet in it for
  // the given one to be added to.
  TempFolder::WriteFile(File("bare.html"),
                        "<!DOCTYPE html><body style='margin:0'>"
                        "<div style='height:300px;background:rgb(200,0,0)'></div>");
  // The div's own style attribute sets no display, and !important would beat it if it did.
  TempFolder::WriteFile(File("green.css"),
                        "body { background: rgb(0, 128, 0) }\n"
                        "div { display: none !important }\n");
  const ProgramRun run = Program(
      {"--style", File("green.css"), "--output", File("bare.png"), "file://" + File("bare.html")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const testing::PngPicture png = testing::ReadPng(File("bare.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(Count(png, kRed), 0);
  // Without the sheet this point lies in the red div. With the div gone the body has no height,
  // yet its background still fills the view, as a body's background passes to the whole canvas
  // when the root has none.
  EXPECT_EQ(png.Pixel(10, 10), kGreen);
}

// Exit code 1 goes with failures found once the page has loaded, 2 with files refused beforehand;
// the loads field checks the difference by whether the server was asked for the page.
TEST_F(PageOptionsTest, FailuresSayWhyAndExit) {
  // Atomic because the server's handler adds to it from another thread while the test is inside
  // Program.
  std::atomic<int> requests{0};
  testing::LoopbackServer server(testing::LoopbackServer::Serving::OwnThread);
  server.Handle("/page", [&](const testing::LoopbackServer::Request&) {
    ++requests;
    return testing::LoopbackServer::Reply{200, {{"Content-Type", "text/html"}}, kPage};
  });
  // The address the leaving scripts go to. It is not counted, so requests stands for /page alone.
  server.Handle("/other", [](const testing::LoopbackServer::Request&) {
    return testing::LoopbackServer::Reply{200, {{"Content-Type", "text/html"}}, "<p>other"};
  });
  // The error is on the third line, and the comment above it counts, so the message must number
  // lines as the file has them.
  TempFolder::WriteFile(File("throws.js"), "// line 1\nconst a = 1;\nnull.boom();\n");
  TempFolder::WriteFile(File("unparsable.js"), "let x = ;\n");
  // Awaits a promise that never settles, so the script itself never finishes and the run can end
  // only by noticing that the page has left.
  TempFolder::WriteFile(File("leaves.js"),
                        "location.href = '/other';\nawait new Promise(() => {});\n");
  // Ends at once after asking for the other address, so the departure has to be noticed although
  // the script has finished without an error.
  TempFolder::WriteFile(File("leaves-later.js"), "location.href = '/other';\n");
  TempFolder::WriteFile(File("unroots.js"), "document.documentElement.remove();\n");
  // Joining a Symbol to a string throws in JavaScript, so the message can show Symbol(s) only if
  // the thrown value is converted explicitly.
  TempFolder::WriteFile(File("symbol.js"), "throw Symbol('s');\n");
  // The doubled backslashes leave the escapes to JavaScript, so the thrown text holds a real line
  // break and a real escape character.
  TempFolder::WriteFile(File("controls.js"), "throw 'one\\ntwo \\x1b[31mred';\n");
  // Something of this name exists, so a check for existence alone would let it through; it is
  // reading it as a file that fails.
  std::filesystem::create_directory(File("folder.css"));
  // The length is given because the text holds zero bytes: 15 characters and 6 more bytes make 21.
  // Without it the string would end at the first zero.
  TempFolder::WriteFile(
      File("cookies.sqlite"),
      std::string("SQLite format 3\0\x10\0\x02\x02\0", 21) + "CREATE TABLE moz_cookies");
  TempFolder::WriteFile(File("cookies.json"), "[{\"domain\": \"127.0.0.1\", \"name\": \"a\"}]\n");
  TempFolder::WriteFile(File("injected.txt"),
                        "# Netscape HTTP Cookie File\n"
                        "127.0.0.1\tFALSE\t/\tFALSE\t0\tv\tv; Path=/x; Domain=evil\n");
  const struct {
    std::vector<std::string> options;
    int exit_code;
    // Pieces that must all be in the one line the program prints; their order and the words
    // between them are left open.
    std::vector<std::string> says;
    bool loads;
  } cases[] = {
      {{"--script", File("throws.js")}, 1, {"throws.js", "第 3 行", "null"}, true},
      {{"--script", File("unparsable.js")}, 1, {"unparsable.js", "第 1 行"}, true},
      {{"--script", File("leaves.js")}, 1, {"leaves.js", "让网页转到了另一个地址"}, true},
      {{"--script", File("leaves-later.js")},
       1,
       {"leaves-later.js", "让网页转到了另一个地址"},
       true},
      {{"--script", File("unroots.js")}, 1, {"unroots.js", "删除了网页的根元素"}, true},
      {{"--script", File("symbol.js")}, 1, {"symbol.js", "出错：Symbol(s)"}, true},
      // Shown as --json has them: the line stays one and colours nothing.
      {{"--script", File("controls.js")}, 1, {"one\\u000atwo \\u001b[31mred"}, true},
      {{"--wait", "2", "--wait-for", "#never"}, 1, {"#never", "2 秒"}, true},
      {{"--hide", "##"}, 1, {"“##”"}, true},
      {{"--hide", "a/*"}, 1, {"“a/*”"}, true},
      {{"--script", File("missing.js")}, 2, {"--script", "missing.js"}, false},
      {{"--style", File("folder.css")}, 2, {"--style", "folder.css"}, false},
      {{"--cookies", File("missing.txt")}, 2, {"--cookies", "missing.txt"}, false},
      {{"--cookies", File("cookies.sqlite")},
       2,
       {"--cookies", "cookies.sqlite", "Netscape"},
       false},
      {{"--cookies", File("cookies.json")}, 2, {"--cookies", "cookies.json", "Netscape"}, false},
      {{"--cookies", File("injected.txt")}, 2, {"injected.txt", "第 2 行", "“v”"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    // One server and one counter serve all rows, so the count of the row before has to go first.
    requests = 0;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--output", File("failed.png"), server.Url("/page")});
    const ProgramRun run = Program(args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    const std::vector<std::string> own = OwnLines(run.err);
    // Stops the test unless there is exactly one line, which also makes own[0] valid below.
    ASSERT_EQ(own.size(), 1u) << run.err;
    for (const std::string& part : c.says)
      EXPECT_NE(own[0].find(part), std::string::npos) << own[0];
    // Searches the whole error output, not just the program's own line, for a raw escape
    // character.
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    // Only whether the page was asked for matters, not how often.
    EXPECT_EQ(requests > 0, c.loads);
    // No row may leave a picture. They share the name, so one left behind would fail the later
    // rows as well.
    EXPECT_FALSE(std::filesystem::exists(File("failed.png")));
  }
}

// What the engine would not send as given is refused before any request: bytes
// outside ASCII (it re-encodes a header's, drops a user agent's) and headers it
// sets itself.
TEST_F(PageOptionsTest, IdentityTheEngineWouldChangeIsRefusedBeforeLoading) {
  using Server = testing::LoopbackServer;
  std::atomic<int> requests{0};
  Server server(Server::Serving::OwnThread);
  server.Handle("/page", [&](const Server::Request&) {
    ++requests;
    return Server::Reply{200, {{"Content-Type", "text/html"}}, "<p>page"};
  });
  // Covers valid UTF-8 as well as single bytes that are not, such as the one after \"caf\". The
  // lower-case user-agent row shows that header names are matched without regard to case and that
  // the message points to the option to use instead.
  const struct {
    std::vector<std::string> options;
    std::string says;
  } cases[] = {
      {{"--header", "X-U: M\xc3\xbcller"}, "ASCII"},
      {{"--header", "X-U: caf\xe9"}, "ASCII"},
      {{"--user-agent", "M\xc3\xbcller/1.0"}, "ASCII"},
      {{"--user-agent", "Bad\xff/1.0"}, "ASCII"},
      {{"--header", "Cookie: a=1"}, "--cookies"},
      {{"--header", "user-agent: x"}, "--user-agent"},
      {{"--header", "If-None-Match: \"x\""}, "浏览器自己设定"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--output", File("refused.png"), server.Url("/page")});
    const ProgramRun run = Program(args);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    const std::vector<std::string> own = OwnLines(run.err);
    // Asks for at least one line rather than exactly one; the reason is looked for in the first.
    ASSERT_FALSE(own.empty()) << run.err;
    EXPECT_NE(own[0].find(c.says), std::string::npos) << own[0];
    // The counter is not reset between rows, so one request fails its own row and those after it.
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(std::filesystem::exists(File("refused.png")));
  }
}

// What the server got, and the cookie file before and after; the program's
// own site data stays untouched (there is none here to start with).
TEST_F(PageOptionsTest, IdentityReachesTheServerAndCookiesComeBack) {
  // Guards received, which the server's thread fills and the test reads.
  std::mutex lock;
  using Server = testing::LoopbackServer;
  std::vector<Server::Request> received;
  Server server(Server::Serving::OwnThread);
  // Sets one cookie by the response header and one by the page's script, so both ways have to
  // reach the file. Max-Age gives each an hour to live, which makes them more than session
  // cookies.
  server.Handle("/sets", [&](const Server::Request& request) {
    std::lock_guard<std::mutex> hold(lock);
    received.push_back(request);
    return Server::Reply{
        200,
        {{"Content-Type", "text/html"}, {"Set-Cookie", "fromserver=s; Max-Age=3600; Path=/"}},
        "<p>sets<script>document.cookie = 'frompage=p; max-age=3600; path=/';</script>"};
  });
  server.Handle("/plain", [&](const Server::Request& request) {
    std::lock_guard<std::mutex> hold(lock);
    received.push_back(request);
    return Server::Reply{200, {{"Content-Type", "text/html"}}, "<p>plain</p>"};
  });
  const std::string cookies = File("cookies.txt");
  // Lines of other tools, a SameSite field and an expiry past the engine's
  // latest, all kept as they are.
  const std::string given =
      "# Netscape HTTP Cookie File\n"
      "127.0.0.1\tFALSE\t/\tFALSE\t4000000000\tgiven\tg1\n"
      "# a comment\n"
      "a line of another tool's\n"
      "127.0.0.1\tFALSE\t/\tFALSE\t0\teight\te8\tLax\n"
      "127.0.0.1\tFALSE\t/\tFALSE\t300000000000\tfar\tf\n"
      "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\ts1\n";
  // In this format an expiry of 0 marks a session cookie, so the lines cover session cookies, a
  // future time and one too late for the engine. The comment and the other tool's line hold no
  // cookie and must survive too.
  TempFolder::WriteFile(cookies, given);

  // A page that sets no cookie leaves the file as it was, not rewritten.
  struct stat before {};
  // Notes the inode, because equal text alone cannot tell an untouched file from one replaced by a
  // copy; a new file moved into place would have another number.
  stat(cookies.c_str(), &before);
  ProgramRun run = Program({"--user-agent", "VidrelleTest/1.0", "--header", "X-Test: yes",
                            "--header", "Accept-Language: zh-CN", "--cookies", cookies, "--output",
                            File("plain.png"), server.Url("/plain")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  struct stat after {};
  stat(cookies.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(TempFolder::ReadFile(cookies), given);
  {
    // The server is still up after the run, so the lock is needed here too; it also keeps the
    // reference to the first request valid, as nothing can be added to the vector meanwhile.
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_FALSE(received.empty());
    const Server::Request& first = received[0];
    // The engine may send a header of the same name besides the one given.
    const auto sent_with = [&first](const char* name, const char* value) {
      for (const auto& [key, text] : first.headers) {
        // HTTP header names are matched without regard to case, values exactly.
        if (g_ascii_strcasecmp(key.c_str(), name) == 0 && text == value) return true;
      }
      return false;
    };
    EXPECT_TRUE(sent_with("User-Agent", "VidrelleTest/1.0"));
    EXPECT_TRUE(sent_with("X-Test", "yes"));
    EXPECT_TRUE(sent_with("Accept-Language", "zh-CN"));
    // A set, as the order in which the engine sends the cookies does not matter.
    std::set<std::string> sent;
    std::istringstream pairs(first.Header("Cookie"));
    // Splits at the semicolons and drops the space that follows each: \"a=1; b=2\" gives \"a=1\"
    // and \" b=2\", and the comparison, 1 for a leading space and 0 otherwise, is how many
    // characters substr skips.
    for (std::string pair; std::getline(pairs, pair, ';');)
      sent.insert(pair.substr(pair[0] == ' '));
    // Exactly these four: a lost cookie fails the check, and so does one made from the lines that
    // hold none.
    EXPECT_EQ(sent, (std::set<std::string>{"given=g1", "eight=e8", "far=f", "session=s1"}));
    received.clear();
  }

  run = Program({"--cookies", cookies, "--output", File("sets.png"), server.Url("/sets")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The file's lines in place, the page's cookies after them.
  const std::string now = TempFolder::ReadFile(cookies);
  // The old text must still be the start of the file, byte for byte, so added lines can only
  // follow it.
  EXPECT_EQ(now.substr(0, given.size()), given);
  // With the eighth field, as the file has it.
  for (const char* name : {"\tfromserver\ts\t", "\tfrompage\tp\t"}) {
    // Starts the search behind the old text. The tab after the value shows that another field
    // follows.
    EXPECT_NE(now.find(name, given.size()), std::string::npos) << now;
  }
  // An empty file to start with takes what the page sets.
  TempFolder::WriteFile(cookies, "");
  run = Program({"--cookies", cookies, "--output", File("sets.png"), server.Url("/sets")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Here the line ends right after the value: a file that had no line with an eighth field gets
  // none.
  EXPECT_NE(TempFolder::ReadFile(cookies).find("\tfromserver\ts\n"), std::string::npos);
  // No run made or changed any site data of the program's own.
  EXPECT_TRUE(home_.Entries().empty()) << ::testing::PrintToString(home_.Entries());
}

// Two runs on one file, the second of them over while the first still runs:
// the first's write-back keeps the second's cookies.
TEST_F(PageOptionsTest, TwoRunsOnOneFileKeepEachOthersCookies) {
  using Server = testing::LoopbackServer;
  // Guards waiting and go, which the server's thread and the test share.
  std::mutex lock;
  std::condition_variable asked;
  bool waiting = false, go = false;
  Server server(Server::Serving::OwnThread);
  // The first run's page waits until the server says go.
  server.Handle("/first", [](const Server::Request&) {
    // The script asks /go every 50 ms and adds #done only once the answer is \"go\". The first run
    // waits for that element, so the test decides when it may finish.
    return Server::Reply{
        200,
        {{"Content-Type", "text/html"}, {"Set-Cookie", "first=1; Max-Age=3600; Path=/"}},
        "<p>first<script>(async () => {"
        "  while ((await (await fetch('/go')).text()) !== 'go') {"
        "    await new Promise(done => setTimeout(done, 50));"
        "  }"
        "  const done = document.createElement('p'); done.id = 'done'; done.textContent = 'done';"
        "  document.body.append(done);"
        "})();</script>"};
  });
  // The first request also tells the test that the first run has loaded its page, and so has
  // started with the cookie file as it was.
  server.Handle("/go", [&](const Server::Request&) {
    std::lock_guard<std::mutex> hold(lock);
    waiting = true;
    asked.notify_all();
    return Server::Reply{200, {{"Content-Type", "text/plain"}}, go ? "go" : "wait"};
  });
  server.Handle("/second", [](const Server::Request&) {
    return Server::Reply{
        200,
        {{"Content-Type", "text/html"}, {"Set-Cookie", "second=2; Max-Age=3600; Path=/"}},
        "<p>second</p>"};
  });
  const std::string cookies = File("cookies.txt");
  TempFolder::WriteFile(cookies, "127.0.0.1\tFALSE\t/\tFALSE\t0\tgiven\tg\n");
  ProgramRun first;
  // Program returns only when its run is over, so the first run needs a thread of its own. That
  // thread writes first, which may be read only after the join.
  std::thread running([&] {
    first = Program({"--cookies", cookies, "--wait-for", "#done", "--output", File("first.png"),
                     server.Url("/first")});
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    // An expectation and not an assertion: leaving the test here would destroy a thread not yet
    // joined, which ends the whole test program. The condition also holds if the page asked before
    // this wait began.
    EXPECT_TRUE(asked.wait_for(hold, std::chrono::seconds(120), [&] { return waiting; }));
  }
  // The second run's own process, waited for by itself: the first's run
  // takes in whatever else ends.
  const pid_t second = fork();
  if (second == 0) {
    // Sets the variables in the child alone, so the second run has the fixture's environment and
    // the test's own stays as it is.
    for (const auto& [name, value] : env_) setenv(name.c_str(), value.c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const std::vector<std::string> args = {VIDRELLE_BINARY,
                                           "--width",
                                           "640",
                                           "--cookies",
                                           cookies,
                                           "--output",
                                           File("second.png"),
                                           server.Url("/second")};
    std::vector<char*> argv;
    // The pointers lead into args, which has to stay unchanged until execv. The cast is needed
    // because execv takes pointers to non-const characters, and the list has to end with a null
    // pointer.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(VIDRELLE_BINARY, argv.data());
    // Reached only if execv failed. _exit leaves without running the exit handlers and buffers
    // copied from the test program, and 127 makes the status check below fail.
    _exit(127);
  }
  int status = -1;
  EXPECT_EQ(waitpid(second, &status, 0), second);
  // The exit status means something only if the process ended by itself and not by a signal, so
  // that is checked first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The first run cannot be over yet, as go is still false, so this shows that the second wrote
  // its cookie meanwhile.
  EXPECT_NE(TempFolder::ReadFile(cookies).find("\tsecond\t2"), std::string::npos);
  {
    std::lock_guard<std::mutex> hold(lock);
    go = true;
  }
  // Both the first run's result and its write to the file are complete only after this.
  running.join();
  EXPECT_EQ(first.exit_code, 0) << first.err;
  const std::string now = TempFolder::ReadFile(cookies);
  // The given line, the cookie of the run that ended first and that of the run that ended last
  // must all be there; writing back only what was read at the start would lose the second.
  for (const char* line : {"\tgiven\tg\n", "\tsecond\t2\n", "\tfirst\t1\n"}) {
    EXPECT_NE(now.find(line), std::string::npos) << line << " in " << now;
  }
}

// Many cookies all reach the engine, and all stay in the file.
TEST_F(PageOptionsTest, ThirtyThousandCookiesLoad) {
  using Server = testing::LoopbackServer;
  std::mutex lock;
  std::string sent;
  Server server(Server::Serving::OwnThread);
  server.Handle("/page", [&](const Server::Request& request) {
    std::lock_guard<std::mutex> hold(lock);
    sent = request.Header("Cookie");
    return Server::Reply{
        200,
        {{"Content-Type", "text/html"}, {"Set-Cookie", "added=a; Max-Age=3600; Path=/"}},
        "<p>page</p>"};
  });
  // One cookie for the server's own address, then 29 999 from the loop, which starts at 1, make 30
  // 000 lines. Each of the others has a domain of its own, such as site7.example with c7 and v7.
  std::string given = "127.0.0.1\tFALSE\t/\tFALSE\t0\tmine\tm\n";
  for (int i = 1; i < 30000; ++i) {
    const std::string n = std::to_string(i);
    given += "site" + n + ".example\tFALSE\t/\tFALSE\t4000000000\tc" + n + "\tv" + n + "\n";
  }
  const std::string cookies = File("cookies.txt");
  TempFolder::WriteFile(cookies, given);
  const ProgramRun run =
      Program({"--cookies", cookies, "--output", File("page.png"), server.Url("/page")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  {
    std::lock_guard<std::mutex> hold(lock);
    // The whole header: the server gets its own cookie and none of those for other domains.
    EXPECT_EQ(sent, "mine=m");
  }
  const std::string now = TempFolder::ReadFile(cookies);
  EXPECT_TRUE(now.starts_with(given));  // not printed: 30 000 lines
  // Looks only behind the given lines, where the page's new cookie has to be.
  EXPECT_NE(now.find("\tadded\ta", given.size()), std::string::npos);
}

}  // namespace
}  // namespace vidrelle
