#include "platform/settings_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace vidrelle {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class SettingsFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vidrelle-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? st.st_mode & 07777 : 0;
  }

  std::string dir_;
};

TEST_F(SettingsFolderTest, ChoosesAndCreatesTheFolder) {
  const struct {
    const char* name;
    std::optional<std::string> xdg;
    std::string home;
    std::string expected;
    std::string first_created;  // every folder from here down is new
  } cases[] = {
      {"absolute XDG", dir_ + "/x/y/", dir_ + "/h1", dir_ + "/x/y/vidrelle", dir_ + "/x"},
      {"relative XDG ignored", "relative/config", dir_ + "/h2", dir_ + "/h2/.config/vidrelle",
       dir_ + "/h2"},
      {"empty XDG ignored", "", dir_ + "/h3", dir_ + "/h3/.config/vidrelle", dir_ + "/h3"},
      {"no XDG", std::nullopt, dir_ + "/h4", dir_ + "/h4/.config/vidrelle", dir_ + "/h4"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg ? c.xdg->c_str() : nullptr);
    ScopedEnv home("HOME", c.home.c_str());
    const mode_t saved = umask(0);
    std::string folder;
    EXPECT_NO_THROW(folder = SettingsFolder()) << c.name;
    umask(saved);
    EXPECT_EQ(folder, c.expected) << c.name;
    for (fs::path p = c.expected; p.string().size() >= c.first_created.size();
         p = p.parent_path()) {
      EXPECT_EQ(Mode(p.string()), mode_t(0700)) << c.name << ": " << p;
    }
    EXPECT_EQ(SettingsFolder(), c.expected) << c.name << ", second call";
  }
}

TEST_F(SettingsFolderTest, UncreatableFolderRaises) {
  std::ofstream(dir_ + "/file") << "x";
  ScopedEnv xdg("XDG_CONFIG_HOME", (dir_ + "/file/config").c_str());
  try {
    SettingsFolder();
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOTDIR);
  }
}

}  // namespace
}  // namespace vidrelle
