#include "platform/settings_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "temp_folder.h"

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

class SettingsFolderTest : public ::testing::Test, protected testing::TempFolder {
 protected:
  SettingsFolderTest() : TempFolder("vidrelle-settings-") {}

  static mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? st.st_mode & 07777 : 0;
  }
};

TEST_F(SettingsFolderTest, ChoosesAndCreatesTheFolder) {
  const struct {
    const char* name;
    std::optional<std::string> xdg;
    std::string home;
    std::string expected;
    std::string first_created;  // every folder from here down is new
  } cases[] = {
      {"absolute XDG", Join("x/y/"), Join("h1"), Join("x/y/vidrelle"), Join("x")},
      {"relative XDG ignored", "relative/config", Join("h2"), Join("h2/.config/vidrelle"),
       Join("h2")},
      {"empty XDG ignored", "", Join("h3"), Join("h3/.config/vidrelle"), Join("h3")},
      {"no XDG", std::nullopt, Join("h4"), Join("h4/.config/vidrelle"), Join("h4")},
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
  std::ofstream(Join("file")) << "x";
  ScopedEnv xdg("XDG_CONFIG_HOME", Join("file/config").c_str());
  try {
    SettingsFolder();
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOTDIR);
  }
}

}  // namespace
}  // namespace vidrelle
