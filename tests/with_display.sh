#!/bin/sh
# Runs a test program on an X server and a session bus of its own, so that
# test programs run side by side never share focus, pointer, windows or bus
# names, and nothing of the session they are started from reaches them.
# The X server picks a free display number itself: no two runs can race for one.
# Usage: with_display.sh PROGRAM [ARGUMENT...]
set -u
screen=${VIDRELLE_TEST_SCREEN:-1600x1200x24}
dir=$(mktemp -d "${TMPDIR:-/tmp}/vidrelle-display.XXXXXX") || exit 1
xvfb=
finish() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

mkfifo "$dir/ready" || exit 1
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/ready" >"$dir/log" 2>&1 &
xvfb=$!
# The server writes its display number once it takes connections; it closes
# the pipe without one if it cannot start.
number=
read -r number <"$dir/ready"
if [ -z "$number" ]; then
  echo "with_display.sh: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
unset WAYLAND_DISPLAY
DISPLAY=":$number" dbus-run-session -- "$@"
