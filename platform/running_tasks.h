// Tasks started from plain code (a click's handler, a browser's report) and
// kept until they end. What one raises goes to the error handler; one still
// waiting when the set goes is dropped, and lets go of what it waits on.
#pragma once

#include <exception>
#include <functional>
#include <list>
#include <utility>

#include "platform/task.h"

namespace vidrelle {

class RunningTasks {
 public:
  explicit RunningTasks(std::function<void(std::exception_ptr)> on_error)
      : on_error_(std::move(on_error)) {}
  RunningTasks(const RunningTasks&) = delete;
  RunningTasks& operator=(const RunningTasks&) = delete;
  ~RunningTasks() { Clear(); }

  // Runs `task` now, up to its first wait.
  void Start(Task<void> task) {
    tasks_.push_back(std::move(task));
    const auto kept = std::prev(tasks_.end());
    kept->Start([this, kept] {
      Task<void> done = std::move(*kept);
      tasks_.erase(kept);
      try {
        done.Result();
      } catch (...) {
        if (on_error_) on_error_(std::current_exception());
      }
    });
  }

  bool empty() const { return tasks_.empty(); }

  // Drops every task still waiting, newest first.
  void Clear() {
    while (!tasks_.empty()) {
      Task<void> dropped = std::move(tasks_.back());
      tasks_.pop_back();
    }
  }

 private:
  std::function<void(std::exception_ptr)> on_error_;
  std::list<Task<void>> tasks_;
};

}  // namespace vidrelle
