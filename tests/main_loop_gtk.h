// Waiting on the main loop in tests: the loop blocks until a source fires, and
// a short ticker re-checks the condition, so no core is spent spinning.
#pragma once

#include <glib.h>

#include <functional>

namespace vidrelle::testing {

constexpr int kDefaultWaitMs = 15000;

// Runs the main loop until `done` holds or `ms` have passed; whether it held
// (`done` is not asked again: what held may have passed since).
inline bool RunUntil(const std::function<bool()>& done, int ms = kDefaultWaitMs) {
  bool timed_out = false;
  auto set_flag = [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  };
  auto tick = [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; };
  guint timer = g_timeout_add(ms, set_flag, &timed_out);
  guint ticker = g_timeout_add(20, tick, nullptr);
  bool held = done();
  while (!held && !timed_out) {
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  g_source_remove(ticker);
  if (!timed_out) g_source_remove(timer);
  return held;
}

// Runs the main loop until it has nothing left that is ready to run: every
// source already due (idle callbacks among them, and those they add) has run.
// False if the loop stayed busy for `ms`.
inline bool RunUntilIdle(int ms = kDefaultWaitMs) {
  bool idle = false;
  const guint source = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &idle, nullptr);
  if (!RunUntil([&] { return idle; }, ms)) g_source_remove(source);
  return idle;
}

// Runs the main loop for `ms`.
inline void RunFor(int ms) {
  RunUntil([] { return false; }, ms);
}

}  // namespace vidrelle::testing
