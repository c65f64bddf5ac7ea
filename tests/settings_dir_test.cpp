/*
 * Checks which folders the program picks from the environment for its settings, site data and
 * cache, and that what it creates or owns there is private. Each test points the XDG variables
 * into a temporary folder through ScopedEnv, calls the folder function and reads the modes back
 * from disk with Mode. The environment and the umask belong to the whole process, so each change
 * is undone before the test ends.
 */
#include "platform/settings_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // The old value is copied first, since setenv may invalidate the pointer getenv gave. If the
    // variable was unset, old_ stays empty and the destructor unsets it again instead of leaving
    // it set but empty.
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
  // Only the pointer is kept, so the name must outlive the object.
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
    // With no umask to strip bits, a 0700 mode can come only from the program itself.
    const mode_t saved = umask(0);
    std::string folder;
    EXPECT_NO_THROW(folder = SettingsFolder()) << c.name;
    umask(saved);
    EXPECT_EQ(folder, c.expected) << c.name;
    // Walks up by path length: in the first case x/y/vidrelle, x/y and x are checked, then the
    // shorter temporary folder ends the loop.
    for (fs::path p = c.expected; p.string().size() >= c.first_created.size();
         p = p.parent_path()) {
      EXPECT_EQ(Mode(p.string()), mode_t(0700)) << c.name << ": " << p;
    }
    EXPECT_EQ(SettingsFolder(), c.expected) << c.name << ", second call";
  }
}

// Site data and cache folders made before with a looser mode are made private
// at each start; one that belongs to someone else is left alone.
TEST_F(SettingsFolderTest, SiteFoldersAreMadePrivateWhenTheUserOwnsThem) {
  const struct {
    const char* variable;
    std::string (*folder)();
  } cases[] = {{"XDG_DATA_HOME", &SiteDataFolder}, {"XDG_CACHE_HOME", &SiteCacheFolder}};
  for (const auto& c : cases) {
    const std::string base = Join(c.variable);
    const std::string folder = base + "/vidrelle";
    fs::create_directories(folder);
    ASSERT_EQ(chmod(base.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ScopedEnv xdg(c.variable, base.c_str());
    EXPECT_EQ(c.folder(), folder) << c.variable;
    EXPECT_EQ(Mode(folder), mode_t(0700)) << c.variable;
    EXPECT_EQ(Mode(base), mode_t(0755)) << c.variable << ": not the program's folder";

    // Loosened again between two starts: private again at the next.
    ASSERT_EQ(chmod(folder.c_str(), 0775), 0);
    c.folder();
    EXPECT_EQ(Mode(folder), mode_t(0700)) << c.variable << ", second start";

    // Only root can give a folder away. Root could also tighten it, so a mode still at 0755 shows
    // that ownership stopped the change.
    if (geteuid() == 0) {
      ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
      ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
      c.folder();
      EXPECT_EQ(Mode(folder), mode_t(0755)) << c.variable << ", another user's";
    }
  }
}

TEST_F(SettingsFolderTest, UncreatableFolderRaises) {
  // A regular file in the middle of the path makes creation fail even for root, whom permission
  // bits would not stop.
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
