// The command line: `vidrelle --output FILE [--width W] [--wait SECONDS] ADDRESS`
// saves a page as a picture without showing a window.
#pragma once

#include <string>
#include <vector>

#include "capture/picture.h"

namespace vidrelle {

struct CaptureRequest {
  std::string output;  // may hold {width}
  capture::PictureType type = capture::PictureType::Png;
  std::vector<int> widths;  // empty: the stored preset
  double wait_seconds = 60;
  std::string address;
  bool verbose = false;  // library messages to stderr too
  int scale = 1;         // picture pixels per page pixel: 1, 2 or 3
  std::string selector;  // not empty: the first element that matches, not the page
};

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

// `pattern` with every "{width}" replaced by the width.
std::string OutputPathForWidth(const std::string& pattern, int width);

std::string CommandLineHelp();
std::string VersionText();

}  // namespace vidrelle
