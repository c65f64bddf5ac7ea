// The program as a user starts it, with a screen reader listening: it comes up
// and closes whatever its files hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "program_session.h"
#include "temp_folder.h"

namespace vidrelle {
namespace {

using testing::AccessibilityBus;
using testing::TempFolder;

// Hang guard only: a start that never ends fails instead of blocking the run.
constexpr int kGuardMs = 180000;

// Addresses as lists kept on other systems hold them: the program shows them
// all and writes back the bytes of every entry it was not asked to change.
TEST(AccessibleStartTest, AddressListInAnyEncodingComesUpAndIsWrittenBackUnchanged) {
  TempFolder home("vidrelle-start-");
  std::filesystem::create_directories(home.Join("vidrelle"));
  const std::string history = home.Join("vidrelle/LatiscopeURL.txt");
  const std::string lines =
      "http://example.com/\xE4\xB8\xAD\xE6\x96\x87\r\n"  // UTF-8
      "http://example.com/\xD6\xD0\xCE\xC4\r\n"          // GBK
      "http://x/\xFF\xFE\x80\x81"
      "abc\xC3\r\n";  // no encoding at all
  TempFolder::WriteFile(history, lines);

  AccessibilityBus bus(ACCESSIBILITY_LISTENER);
  auto env = bus.Environment();
  env["XDG_CONFIG_HOME"] = home.path();
  env["GSETTINGS_BACKEND"] = "memory";
  EXPECT_EQ(testing::RunUntilClosed(VIDRELLE_PROGRAM, env, kGuardMs), 0);
  EXPECT_EQ(TempFolder::ReadFile(history), lines);
}

}  // namespace
}  // namespace vidrelle
