// A command-line run on a machine without a display (a server, a container, a
// CI job) draws its pages on an X server of its own: Xvfb, on a display number
// the server picks itself, reached with a cookie of the run's own, ended with
// the run, by a signal too, leaving no file behind.
#pragma once

#include <sys/types.h>

#include <string>

namespace vidrelle {

class PrivateDisplay {
 public:
  PrivateDisplay() = default;
  // Ends the server and removes the cookie's file.
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // Whether the environment names no display to draw on.
  static bool Needed();
  // Starts the server and points DISPLAY and XAUTHORITY at it; the reason,
  // in the run's words, when it cannot, else "".
  std::string Start();

 private:
  pid_t server_ = -1;
  std::string folder_;  // holds the cookie's file
};

}  // namespace vidrelle
