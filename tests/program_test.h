// Tests of the built program at a simulated width of 640: its files in a
// temporary folder, and settings, data and cache folders of its own.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "program_run.h"
#include "temp_folder.h"

namespace vidrelle::testing {

class ProgramTest : public ::testing::Test {
 protected:
  // The folders' names begin with `name`: name_files. and name_home.
  explicit ProgramTest(const std::string& name) : files_(name + "_files."), home_(name + "_home.") {
    env_["XDG_CONFIG_HOME"] = home_.Join("config");
    env_["XDG_DATA_HOME"] = home_.Join("data");
    env_["XDG_CACHE_HOME"] = home_.Join("cache");
  }

  std::string File(const std::string& name) const { return files_.Join(name); }
  // Writes a page into the folder; its address.
  std::string Page(const std::string& name, const std::string& html) const {
    TempFolder::WriteFile(File(name), html);
    return "file://" + File(name);
  }
  ProgramRun Program(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--width", "640"});
    return RunProgram(args, env_);
  }

  TempFolder files_;
  TempFolder home_;
  std::map<std::string, std::string> env_;
};

}  // namespace vidrelle::testing
