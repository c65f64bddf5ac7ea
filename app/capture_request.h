// What a command-line run is asked to do: the pages, the pictures, and what
// happens to each page before its picture is taken.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/login.h"
#include "capture/capture.h"
#include "capture/picture.h"

namespace vidrelle {

// The view's height of a run by default (--height): about what a maximised
// window leaves the browser on a 1080-line screen.
inline constexpr int kDefaultViewHeight = 896;
inline constexpr int kMaxViewHeight = 16384;
// Browsers of a run at most (--jobs).
inline constexpr int kMaxJobs = 16;

struct CaptureRequest {
  std::string output;  // may hold {n}, {name}, {width} and {k}; "-": standard output
  capture::PictureType type = capture::PictureType::Png;
  std::optional<int> quality;    // JPEG: 90 when none; WebP: lossy, lossless when none
  bool omit_background = false;  // a page without a background of its own is transparent
  std::vector<int> widths;       // empty: the stored preset
  // The view's height: what 100vh is to the page, and each rendering's height.
  int view_height = kDefaultViewHeight;
  double wait_seconds = 60;
  std::vector<std::string> addresses;  // in their order, those of `input` after the others
  std::string input;                   // a file listing addresses, "-" standard input; "": none
  int jobs = 1;                        // browsers loading pages side by side
  bool json = false;                   // one JSON line per picture on stdout
  bool verbose = false;                // library messages to stderr too

  // What happens to the page between its load and its capture, in this order:
  // the delay, the wait for an element, the script. The hidden elements and the
  // style sheet apply from the load on.
  std::vector<std::string> hide;  // CSS selectors
  std::string style_file;
  std::string script_file;
  double delay_seconds = 0;
  std::string wait_for;  // a CSS selector; empty: no wait

  // The browser's identity for the run.
  std::string user_agent;  // empty: the engine's own
  std::vector<std::pair<std::string, std::string>> headers;
  std::string cookies_file;
  enum class ColorScheme { Default, Light, Dark };
  ColorScheme color_scheme = ColorScheme::Default;
  int scale = 1;  // picture pixels per page pixel: 1, 2 or 3
  // Not empty: a picture of the first element each matches, not of the page,
  // all from one load; {k} in `output` is the selector's number, from 1.
  std::vector<std::string> selectors;
  std::optional<capture::PageRect> clip;  // instead: this rectangle of the page

  // How the run loads its pages.
  struct Shard {
    int index = 0, count = 1;  // the addresses whose number ({n}) is `index` modulo `count`
  };
  Shard shard;
  std::optional<browser::Login> login;  // HTTP authentication; never shown anywhere
  int retries = 0;                      // loads more after a network error or a 5xx answer
  enum class WaitUntil { Load, NetworkIdle };
  WaitUntil wait_until = WaitUntil::Load;

  bool ToStandardOutput() const { return output == "-"; }
  capture::PictureFormat Format() const { return {type, quality}; }
};

}  // namespace vidrelle
