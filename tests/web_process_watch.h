// Finds the engine's web processes as they start, from a thread of its own, by
// their name in /proc: those of this program (its children) or of a program
// it runs (its grandchildren).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>

namespace vidrelle::testing {

// The parent of process `pid`, 0 when it cannot be read.
inline pid_t ParentProcess(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t end = text.rfind(')');  // the name may hold anything
  char state = 0;
  int parent = 0;
  if (end == std::string::npos ||
      std::sscanf(text.c_str() + end + 1, " %c %d", &state, &parent) != 2) {
    return 0;
  }
  return parent;
}

class WebProcessWatch {
 public:
  // Hands each web process `generations` below this one (1: a child, 2: a
  // grandchild) that starts from now on to `on_start`, once, as soon as it is
  // seen; the pages' processes running now are left out.
  WebProcessWatch(int generations, std::function<void(pid_t)> on_start)
      : generations_(generations), on_start_(std::move(on_start)), before_(Current()) {
    thread_ = std::thread([this] {
      std::set<pid_t> seen = before_;
      while (!stop_) {
        for (pid_t pid : Current()) {
          if (seen.insert(pid).second) on_start_(pid);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~WebProcessWatch() {
    stop_ = true;
    thread_.join();
  }
  WebProcessWatch(const WebProcessWatch&) = delete;
  WebProcessWatch& operator=(const WebProcessWatch&) = delete;

 private:
  std::set<pid_t> Current() const {
    std::set<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string comm;
      std::getline(std::ifstream(entry.path() / "comm"), comm);
      if (comm != "WebKitWebProces") continue;  // the name cut to 15 bytes
      pid_t up = pid_t(std::stoi(name));
      for (int i = 0; i < generations_; ++i) up = ParentProcess(up);
      if (up == getpid()) found.insert(pid_t(std::stoi(name)));
    }
    return found;
  }

  const int generations_;
  std::function<void(pid_t)> on_start_;
  const std::set<pid_t> before_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vidrelle::testing
