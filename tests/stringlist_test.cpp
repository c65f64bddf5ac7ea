#include "platform/stringlist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace vidrelle {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class StringListTest : public ::testing::Test, protected testing::TempFolder {
 protected:
  StringListTest() : TempFolder("vidrelle-list-") {}

  const std::string path_ = Join("LatiscopeURL.txt");
};

TEST_F(StringListTest, LoadSplitsAtEveryKindOfBreak) {
  const struct {
    std::string data;
    Lines expected;
  } cases[] = {
      {"a\nb\r\n\r\nd", {"a", "b", "", "d"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo\n", {"one", "two"}},
      {"a\rb\rc", {"a", "b", "c"}},
      {"a\r\rb\r", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR is two breaks
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {std::string("x\0y\nz", 5), {"x"}},
      {std::string("\0abc", 4), {}},
      {"", {}},
      {"\xEF\xBB\xBFhttp://a.test/\r\nb", {"\xEF\xBB\xBFhttp://a.test/", "b"}},
      {"  spaced \t\r\n", {"  spaced \t"}},
  };
  for (const auto& c : cases) {
    WriteFile(path_, c.data);
    EXPECT_EQ(LoadStringsFromFile(path_), c.expected) << ::testing::PrintToString(c.data);
  }
}

TEST_F(StringListTest, SaveEndsEveryEntryWithCrLf) {
  const struct {
    Lines lines;
    std::string expected;
  } cases[] = {
      {{"a", "b", "", "d"}, "a\r\nb\r\n\r\nd\r\n"},
      {{}, ""},
      {{""}, "\r\n"},
      {{"\xEF\xBB\xBFx"}, "\xEF\xBB\xBFx\r\n"},
  };
  for (const auto& c : cases) {
    WriteFile(path_, "old contents that are longer than any new one\n");
    SaveStringsToFile(path_, c.lines);
    EXPECT_EQ(ReadFile(path_), c.expected);
    EXPECT_EQ(fs::file_size(path_), c.expected.size());
    EXPECT_EQ(Entries().size(), 1u);  // no temporary file left behind
  }
}

TEST_F(StringListTest, RoundTrip) {
  WriteFile(path_, "a\nb\r\n\r\nd");
  SaveStringsToFile(path_, LoadStringsFromFile(path_));
  EXPECT_EQ(ReadFile(path_), "a\r\nb\r\n\r\nd\r\n");
  EXPECT_EQ(LoadStringsFromFile(path_), (Lines{"a", "b", "", "d"}));
}

TEST_F(StringListTest, ErrorsNameTheFileAndTheCause) {
  const std::string missing = Join("missing.txt");
  try {
    LoadStringsFromFile(missing);
    ADD_FAILURE() << "no EFOpenError";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + missing + "\". No such file or directory");
  }
  try {
    LoadStringsFromFile(path());
    ADD_FAILURE() << "no EFOpenError for a folder";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path() + "\". Is a directory");
  }

  const std::string no_folder = Join("none/LatiscopeURL.txt");
  try {
    SaveStringsToFile(no_folder, {"a"});
    ADD_FAILURE() << "no EFCreateError";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + no_folder + "\". No such file or directory");
  }
  EXPECT_EQ(Entries().size(), 0u);
}

// Neither reading nor writing waits on a FIFO or replaces it or a folder.
TEST_F(StringListTest, OnlyRegularFilesAreReadOrReplaced) {
  const std::string fifo = Join("fifo");
  const std::string folder = Join("folder");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {{fifo, "Invalid argument"}, {folder, "Is a directory"}};
  for (const auto& c : cases) {
    std::string message;
    EXPECT_TRUE(RunsWithoutWaiting(c.path, [&] {
      try {
        LoadStringsFromFile(c.path);
      } catch (const EFOpenError& e) {
        message = e.what();
      }
    })) << c.path;
    EXPECT_EQ(message, "Cannot open file \"" + c.path + "\". " + c.reason);
    try {
      SaveStringsToFile(c.path, {"a"});
      ADD_FAILURE() << "no EFCreateError for " << c.path;
    } catch (const EFCreateError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + c.path + "\". " + c.reason);
    }
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(Entries(), (std::set<std::string>{"fifo", "folder"}));
}

}  // namespace
}  // namespace vidrelle
