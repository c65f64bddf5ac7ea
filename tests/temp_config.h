// A settings folder of the test's own.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace vidrelle::testing {

// A fresh settings folder under a temporary XDG_CONFIG_HOME for each test.
class TempConfig {
 public:
  TempConfig() { setenv("XDG_CONFIG_HOME", root_.path().c_str(), 1); }
  std::string folder() const { return root_.Join("vidrelle"); }
  std::string settings() const { return folder() + "/Latiscope.ini"; }
  std::string history() const { return folder() + "/LatiscopeURL.txt"; }
  void Write(const std::string& path, const std::string& bytes) const {
    std::filesystem::create_directories(folder());
    TempFolder::WriteFile(path, bytes);
  }
  static std::string Read(const std::string& path) { return TempFolder::ReadFile(path); }

 private:
  TempFolder root_{"vidrelle-test-"};
};

}  // namespace vidrelle::testing
