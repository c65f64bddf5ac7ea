// The command line: `vidrelle --output FILE [--width W] [--wait SECONDS] ADDRESS...`
// saves pages as pictures without showing a window.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "app/capture_request.h"
#include "app/quoted.h"

namespace vidrelle {

// Seconds as the user writes them: "1.5", "60".
std::string SecondsText(double seconds);

struct CommandLine {
  enum class Kind { Window, Help, Version, Capture, Error };
  Kind kind = Kind::Window;
  CaptureRequest request;
  std::string error;  // for Kind::Error, one line without the program's name
};

// No arguments: the window. Options as `--name value` or `--name=value`.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// A preset, or a custom width within the custom width dialog's limits.
bool IsCaptureWidth(int width);

// The preset stored in the settings file at `settings_path`, else 1400. Reads
// only; a missing file, or an empty path, is no error.
int StoredPresetWidth(const std::string& settings_path);

// The presets that a command line may give, as the help lists them.
std::string PresetList();

std::string CommandLineHelp();
std::string VersionText();

}  // namespace vidrelle
