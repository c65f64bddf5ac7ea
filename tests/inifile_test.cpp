/*
 * Exercises IniFile against real files in a temporary folder: how text is parsed on reading, how a
 * write changes one key and keeps the other lines, and what happens when the file cannot be read
 * or written. Reading falls back to the caller's default, while a failed write raises
 * EIniFileException and leaves what was there. Tests compare whole file contents byte for byte and
 * also list the folder, so stray files left by a write are caught.
 */
#include "platform/inifile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "temp_folder.h"

namespace vidrelle {
namespace {

namespace fs = std::filesystem;

// TempFolder is a base class, so it is constructed before path_, whose initializer calls Join.
class IniFileTest : public ::testing::Test, protected testing::TempFolder {
 protected:
  IniFileTest() : TempFolder("vidrelle-ini-") {}

  const std::string path_ = Join("Latiscope.ini");
};

TEST_F(IniFileTest, MissingFileGivesDefaults) {
  IniFile ini(path_);
  EXPECT_EQ(ini.FileName(), path_);
  EXPECT_EQ(ini.ReadString("FirstPage", "URL", "fallback"), "fallback");
  EXPECT_EQ(ini.ReadInteger("FirstPage", "Width", 640), 640);
  EXPECT_TRUE(Entries().empty());  // reading never creates the file
}

TEST_F(IniFileTest, ReadsWithBothLineEndings) {
  const char* lines[] = {
      "; comment=not a key",
      "Orphan=before any section",
      "[FirstPage]",
      "URL=http://example.test/a=b",
      "  Spaced Key  =   spaced value   ",
      "Empty=",
      "Single='quoted '",
      "Double=\" quoted\"",
      "Mismatched='x\"",
      "Lone='",
      "Dup=first",
      "dup=second",
      ";Commented=yes",
      "no equals sign",
      "",
      "[ Other Section ]",
      "URL=other",
      "Tab\t=\tvalue\t",
      "[FirstPage]",
      "Later=in a repeated section",
  };
  // Section and key names match without regard to case or outer spaces. A line splits at its first
  // '=', so the URL keeps its "a=b", and the first of two equal keys wins. One pair of matching
  // quotes is removed after trimming, which is how "quoted " keeps its last space; a lone or
  // mismatched quote stays. Comments, lines without '=' and keys before any section are never
  // found, even when asked for by their raw text.
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"FirstPage", "URL", "http://example.test/a=b"},
      {"firstpage", "url", "http://example.test/a=b"},
      {"FIRSTPAGE", "URL", "http://example.test/a=b"},
      {" FirstPage ", " URL ", "http://example.test/a=b"},
      {"FirstPage", "Spaced Key", "spaced value"},
      {"FirstPage", "Empty", ""},
      {"FirstPage", "Single", "quoted "},
      {"FirstPage", "Double", " quoted"},
      {"FirstPage", "Mismatched", "'x\""},
      {"FirstPage", "Lone", "'"},
      {"FirstPage", "DUP", "first"},
      {"FirstPage", "Commented", "default"},
      {"FirstPage", ";Commented", "default"},
      {"FirstPage", "no equals sign", "default"},
      {"FirstPage", "Orphan", "default"},
      {"FirstPage", "Missing", "default"},
      {"Other Section", "URL", "other"},
      {"other section", "tab", "value"},
      {"Missing", "URL", "default"},
      {"", "Orphan", "default"},
  };
  // The same lines are written with both breaks, so a CR left on the end of a value would fail the
  // CR LF pass.
  for (const char* eol : {"\n", "\r\n"}) {
    std::string data;
    for (const char* line : lines) data += std::string(line) + eol;
    WriteFile(path_, data);
    IniFile ini(path_);
    for (const auto& c : cases) {
      EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected)
          << "[" << c.section << "] " << c.key << (eol[0] == '\r' ? " CR LF" : " LF");
    }
  }
}

// If the byte order mark were taken as part of the first line, [Main] would not be recognized and
// both reads would give the empty default.
TEST_F(IniFileTest, LastLineWithoutBreakAndByteOrderMark) {
  WriteFile(path_, "\xEF\xBB\xBF[Main]\r\nA=1\r\nB=2");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("Main", "A", ""), "1");
  EXPECT_EQ(ini.ReadString("Main", "B", ""), "2");
}

TEST_F(IniFileTest, LongValueIsCutTo2047Bytes) {
  std::string value(3000, 'v');
  // Repeating a to z makes the position of the cut visible: the last byte kept is index 2046, and
  // 2046 % 26 = 18, an 's'.
  for (size_t i = 0; i < value.size(); ++i) value[i] = char('a' + i % 26);
  WriteFile(path_, "[S]\r\nK=" + value + "\r\n");
  EXPECT_EQ(IniFile(path_).ReadString("S", "K", ""), value.substr(0, 2047));
}

// -99 marks text that is not a number as a whole, such as "5 x" or "1.5". Both "0x" and "$"
// introduce hexadecimal, so "$10" is 16, but a leading zero does not mean octal: "0800" is 800.
// Quotes and outer spaces are gone before the conversion.
TEST_F(IniFileTest, ReadInteger) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"3", 3},      {"0x2", 2},   {"0X2", 2},   {"7", 7},      {"-1", -1},   {"8", 8},
      {"abc", -99},  {"", -99},    {" 5", 5},    {"0x", -99},   {"$10", 16},  {"0x1F", 31},
      {"0800", 800}, {"5 x", -99}, {"'12'", 12}, {"0x-1", -99}, {"1.5", -99},
  };
  // One object serves all cases although the file is rewritten under it, so values must not be
  // cached between reads.
  IniFile ini(path_);
  for (const auto& c : cases) {
    WriteFile(path_, std::string("[S]\r\nK=") + c.text + "\r\n");
    EXPECT_EQ(ini.ReadInteger("S", "K", -99), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(ini.ReadInteger("S", "Missing", 42), 42);
}

TEST_F(IniFileTest, WriteIntegerWritesDecimalText) {
  IniFile ini(path_);
  ini.WriteInteger("FirstPage", "Mode", 3);
  EXPECT_EQ(ini.ReadString("FirstPage", "Mode", ""), "3");
  // The smallest int is written as a subtraction because 2147483648 does not fit an int before the
  // minus is applied.
  ini.WriteInteger("FirstPage", "Mode", -2147483647 - 1);
  EXPECT_EQ(ini.ReadString("FirstPage", "Mode", ""), "-2147483648");
  EXPECT_EQ(ReadFile(path_), "[FirstPage]\r\nMode=-2147483648\r\n");
  EXPECT_EQ(Entries(), std::set<std::string>{"Latiscope.ini"});
}

// A replaced line keeps the key's spelling but loses the spaces around '=': "Url = old " becomes
// "Url=new". A new key goes right after the section's last key, ahead of trailing comments and
// blank lines. Added lines take the break of the file's first line, or CR LF if it has none, and a
// new section is set off by exactly one blank line.
TEST_F(IniFileTest, WriteKeepsEverythingElse) {
  const struct {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"new file", "", "S", "K", "V", "[S]\r\nK=V\r\n"},
      {"replace keeps key spelling and other lines",
       "; top\n[Main]\nWidth=1\nUrl = old \n; note\n\n[Other]\nUrl=keep\n", "main", "URL", "new",
       "; top\n[Main]\nWidth=1\nUrl=new\n; note\n\n[Other]\nUrl=keep\n"},
      {"replace first of duplicates", "[A]\r\nK=1\r\nK=2\r\n", "A", "K", "9",
       "[A]\r\nK=9\r\nK=2\r\n"},
      {"add after last key of section", "[A]\r\nX=1\r\n; about B\r\n\r\n[B]\r\nY=2\r\n", "A", "Z",
       "3", "[A]\r\nX=1\r\nZ=3\r\n; about B\r\n\r\n[B]\r\nY=2\r\n"},
      {"add to section without keys", "[A]\n\n[B]\nY=2\n", "A", "Z", "3", "[A]\nZ=3\n\n[B]\nY=2\n"},
      {"add to last section lacking final break", "[A]\r\nX=1", "A", "Z", "3",
       "[A]\r\nX=1\r\nZ=3\r\n"},
      {"new section after blank line", "[A]\r\nX=1\r\n", "B", "Y", "2",
       "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n"},
      {"no second blank line", "[A]\nX=1\n\n", "B", "Y", "2", "[A]\nX=1\n\n[B]\nY=2\n"},
      {"new section after line without break", "[A]\nX=1", "B", "Y", "2", "[A]\nX=1\n\n[B]\nY=2\n"},
      {"single line without break uses CR LF", "; only a comment", "B", "Y", "2",
       "; only a comment\r\n\r\n[B]\r\nY=2\r\n"},
      {"mixed breaks follow the first", "[A]\r\nX=1\nW=0\n", "A", "Z", "3",
       "[A]\r\nX=1\nW=0\nZ=3\r\n"},
      {"byte order mark kept", "\xEF\xBB\xBF[A]\r\nX=1\r\n", "a", "x", "2",
       "\xEF\xBB\xBF[A]\r\nX=2\r\n"},
      {"names trimmed, value kept", "", " S ", " K ", " v ", "[S]\r\nK= v \r\n"},
  };
  for (const auto& c : cases) {
    // Removing the file first makes an empty `before` mean that no file exists, not an empty one.
    fs::remove(path_);
    if (!c.before.empty()) WriteFile(path_, c.before);
    IniFile(path_).WriteString(c.section, c.key, c.value);
    EXPECT_EQ(ReadFile(path_), c.after) << c.name;
    EXPECT_EQ(Entries(), std::set<std::string>{"Latiscope.ini"}) << c.name;
  }
}

// Both objects exist before either writes. If second wrote from a copy taken at construction, A=1
// would be lost.
TEST_F(IniFileTest, WriteReadsTheFileEachTime) {
  IniFile first(path_);
  IniFile second(path_);
  first.WriteString("S", "A", "1");
  second.WriteString("S", "B", "2");
  EXPECT_EQ(first.ReadString("S", "B", ""), "2");
  EXPECT_EQ(ReadFile(path_), "[S]\r\nA=1\r\nB=2\r\n");
}

TEST_F(IniFileTest, UnwritablePlacesRaiseWithPath) {
  WriteFile(Join("afile"), "x");
  // The first path lacks its parent folder, and the second has a regular file where a folder is
  // needed.
  const std::string paths[] = {Join("missing/Latiscope.ini"), Join("afile/Latiscope.ini"), path()};
  for (const std::string& path : paths) {
    try {
      IniFile(path).WriteString("S", "K", "V");
      ADD_FAILURE() << "no EIniFileException for " << path;
    } catch (const EIniFileException& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
    // Reading the same places raises nothing and gives the default.
    EXPECT_EQ(IniFile(path).ReadString("S", "K", "none"), "none");
  }
  // The failed writes must not have created the missing folder either.
  EXPECT_EQ(Entries(), std::set<std::string>{"afile"});
  EXPECT_EQ(ReadFile(Join("afile")), "x");
}

// A FIFO in the file's place: defaults at once, and writing leaves it alone.
TEST_F(IniFileTest, FifoGivesDefaultsWithoutWaitingAndIsNotReplaced) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  std::string value;
  int number = 0;
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would hang
  // here. The results are kept in outer variables and compared afterwards.
  EXPECT_TRUE(RunsWithoutWaiting(path_, [&] {
    value = IniFile(path_).ReadString("FirstPage", "FirstPage", "default");
    number = IniFile(path_).ReadInteger("ScreenWidth", "Default", 7);
  }));
  EXPECT_EQ(value, "default");
  EXPECT_EQ(number, 7);
  EXPECT_THROW(IniFile(path_).WriteInteger("ScreenWidth", "Default", 3), EIniFileException);
  EXPECT_TRUE(fs::is_fifo(path_));
  EXPECT_EQ(Entries(), std::set<std::string>{"Latiscope.ini"});
}

// A file size limit makes the write fail part way, as a full disk would.
TEST_F(IniFileTest, FailedWriteLeavesOldFile) {
  const std::string before = "[S]\r\nK=old\r\n";
  WriteFile(path_, before);
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit is lowered; with the hard limit unchanged, the process may raise it again
  // below.
  small.rlim_cur = 4096;
  // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that IniFile
  // can turn into an exception.
  auto* old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool raised = false;
  try {
    // 100000 bytes are far over the 4096 allowed, so the write cannot complete.
    IniFile(path_).WriteString("S", "K", std::string(100000, 'n'));
  } catch (const EIniFileException& e) {
    raised = std::string(e.what()) == "Unable to write to " + path_;
  }
  // The limit and the signal handler belong to the whole process, so they are restored before the
  // checks and before later tests write files.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(raised);
  // The old text can survive only if the new text does not overwrite it in place before the write
  // has succeeded.
  EXPECT_EQ(ReadFile(path_), before);
  EXPECT_EQ(Entries(), std::set<std::string>{"Latiscope.ini"});
}

}  // namespace
}  // namespace vidrelle
