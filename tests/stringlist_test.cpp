#include "platform/stringlist.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vidrelle {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class StringListTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vidrelle-list-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/LatiscopeURL.txt";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteFile(const std::string& data) { std::ofstream(path_, std::ios::binary) << data; }
  std::string ReadFile() {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  size_t EntryCount() { return size_t(std::distance(fs::directory_iterator(dir_), {})); }

  std::string dir_;
  std::string path_;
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
    WriteFile(c.data);
    EXPECT_EQ(LoadStringsFromFile(path_), c.expected) << testing::PrintToString(c.data);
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
    WriteFile("old contents that are longer than any new one\n");
    SaveStringsToFile(path_, c.lines);
    EXPECT_EQ(ReadFile(), c.expected);
    EXPECT_EQ(fs::file_size(path_), c.expected.size());
    EXPECT_EQ(EntryCount(), 1u);  // no temporary file left behind
  }
}

TEST_F(StringListTest, RoundTrip) {
  WriteFile("a\nb\r\n\r\nd");
  SaveStringsToFile(path_, LoadStringsFromFile(path_));
  EXPECT_EQ(ReadFile(), "a\r\nb\r\n\r\nd\r\n");
  EXPECT_EQ(LoadStringsFromFile(path_), (Lines{"a", "b", "", "d"}));
}

TEST_F(StringListTest, ErrorsNameTheFileAndTheCause) {
  const std::string missing = dir_ + "/missing.txt";
  try {
    LoadStringsFromFile(missing);
    ADD_FAILURE() << "no EFOpenError";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + missing + "\". No such file or directory");
  }
  try {
    LoadStringsFromFile(dir_);
    ADD_FAILURE() << "no EFOpenError for a folder";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + dir_ + "\". Is a directory");
  }

  const std::string no_folder = dir_ + "/none/LatiscopeURL.txt";
  try {
    SaveStringsToFile(no_folder, {"a"});
    ADD_FAILURE() << "no EFCreateError";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + no_folder + "\". No such file or directory");
  }
  EXPECT_EQ(EntryCount(), 0u);
}

}  // namespace
}  // namespace vidrelle
