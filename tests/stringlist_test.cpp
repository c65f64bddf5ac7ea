/*
 * Checks how a list of strings is read from a text file and written back: the breaks accepted when
 * loading, the CRLF written after each entry when saving, and the errors for paths that cannot be
 * used. Each test works in a fresh temporary folder, so the folder's entries also show whether a
 * call left something behind or removed something.
 */
#include "platform/stringlist.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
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
  // A break ends an entry rather than separating two, so "one", LF, "two", LF gives two entries,
  // and a lone CRLF gives one empty entry. A NUL byte ends the whole list: x, NUL, y, LF, z loads
  // as just x. The explicit lengths keep the bytes after the NUL in the data.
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
    // Longer than each new content, so a save that overwrote without truncating would leave a
    // tail.
    WriteFile(path_, "old contents that are longer than any new one\n");
    SaveStringsToFile(path_, c.lines);
    EXPECT_EQ(ReadFile(path_), c.expected);
    EXPECT_EQ(fs::file_size(path_), c.expected.size());
    EXPECT_EQ(Entries().size(), 1u);  // no temporary file left behind
  }
}

TEST_F(StringListTest, RoundTrip) {
  WriteFile(path_, "a\nb\r\n\r\nd");
  // The list is fully loaded before the save replaces the same file. The bytes change, with LF
  // becoming CRLF and the last line gaining a break, but the entries do not.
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
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + missing + "\". 文件或文件夹不存在");
    EXPECT_FALSE(e.not_regular_file);
  }

  const std::string no_folder = Join("none/LatiscopeURL.txt");
  try {
    SaveStringsToFile(no_folder, {"a"});
    ADD_FAILURE() << "no EFCreateError";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + no_folder + "\". 文件或文件夹不存在");
  }
  // Neither failure may leave anything behind, not even the missing parent folder.
  EXPECT_EQ(Entries().size(), 0u);
}

// Neither reading nor writing waits on a FIFO or replaces anything but a
// regular file, and both say that this is what is wrong.
TEST_F(StringListTest, OnlyRegularFilesAreReadOrReplaced) {
  const std::string fifo = Join("fifo");
  const std::string folder = Join("folder");
  const std::string device = Join("device");
  const std::string socket_path = Join("socket");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder);
  fs::create_symlink("/dev/null", device);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, since strcpy also writes the terminating NUL into the fixed-size array.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string reason = "不是普通文件（可能是设备、管道或文件夹）";
  for (const std::string& path : {fifo, folder, device, socket_path}) {
    std::string message;
    bool not_regular = false;
    // Opening a FIFO to read can block until a writer comes, so the load runs on another thread
    // with a time limit. Both outcomes wait for that thread to finish, so message and not_regular
    // are settled when read below.
    EXPECT_TRUE(RunsWithoutWaiting(path, [&] {
      try {
        LoadStringsFromFile(path);
      } catch (const EFOpenError& e) {
        message = e.what();
        not_regular = e.not_regular_file;
      }
    })) << path;
    EXPECT_EQ(message, "Cannot open file \"" + path + "\". " + reason);
    EXPECT_TRUE(not_regular) << path;
    try {
      SaveStringsToFile(path, {"a"});
      ADD_FAILURE() << "no EFCreateError for " << path;
    } catch (const EFCreateError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + path + "\". " + reason);
    }
  }
  close(listener);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(folder));
  // The check follows the symlink, so it shows that the link still leads to a device.
  EXPECT_TRUE(fs::is_character_file(device));
  EXPECT_TRUE(fs::is_socket(socket_path));
  EXPECT_EQ(Entries(), (std::set<std::string>{"fifo", "folder", "device", "socket"}));
}

}  // namespace
}  // namespace vidrelle
