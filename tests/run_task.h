// Runs a task to its end for a test that reads top to bottom: at once for a
// task that never waits (over the scripted browser), else on the main loop, as
// WebKit's own tests wait for a script's answer.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/task.h"

namespace vidrelle::testing {

// The task's result, or its exception raised; one that waits fails the test.
template <typename T>
T RunNow(Task<T> task) {
  task.Start();
  if (!task.done()) throw std::logic_error("the task waits, where nothing should");
  return task.Result();
}

// Runs the main loop until the task has ended, `limit_ms` at the most (a task
// still waiting then fails the test); its result, or its exception raised.
template <typename T>
T RunUntilDone(Task<T> task, int limit_ms = 120000) {
  bool timed_out = false;
  const guint timer = g_timeout_add(
      guint(limit_ms),
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  task.Start();
  while (!task.done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  if (!task.done()) throw std::runtime_error("the task did not end in time");
  return task.Result();
}

}  // namespace vidrelle::testing
