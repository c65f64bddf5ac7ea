// Start-up benchmark: runs the program as a user starts it, with address lists
// of several sizes, and times it from start until its window has come up and
// has honoured a close request (the close writes the list back). Each run has
// a fresh session bus; with a screen reader, an accessibility client listens
// to every event, as a screen reader does.
//
//   startup_bench [--sizes 0,10000,100000] [--runs 3] [--limit 120] [--program PATH]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "program_session.h"

namespace {

using vidrelle::testing::AccessibilityBus;

// A settings folder holding only the address list, removed afterwards.
class Home {
 public:
  explicit Home(const std::string& history_data) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vidrelle-bench-XXXXXX");
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
    std::filesystem::create_directories(path_ + "/vidrelle");
    std::ofstream(path_ + "/vidrelle/LatiscopeURL.txt", std::ios::binary) << history_data;
  }
  ~Home() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<int> ParseList(const std::string& text) {
  std::vector<int> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::atoi(item.c_str()));
  return values;
}

std::string HistoryOf(int entries) {
  std::string data;
  for (int i = entries; i > 0; --i) {
    data += "http://host" + std::to_string(i) + ".example/page.html\r\n";
  }
  return data;
}

// Seconds of one run, or nothing when it did not end within the limit.
std::optional<double> TimeOneStart(const std::string& program, const std::string& history_data,
                                   bool screen_reader, int limit_s) {
  Home home(history_data);
  std::optional<AccessibilityBus> bus;
  std::map<std::string, std::string> env = {{"NO_AT_BRIDGE", "1"}};
  if (screen_reader) {
    bus.emplace(ACCESSIBILITY_LISTENER);
    env = bus->Environment();
  }
  env["XDG_CONFIG_HOME"] = home.path();
  env["GSETTINGS_BACKEND"] = "memory";
  const auto start = std::chrono::steady_clock::now();
  const std::optional<int> status = vidrelle::testing::RunUntilClosed(program, env, limit_s * 1000);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!status) return std::nullopt;
  if (*status != 0) {
    std::printf("  (the program ended with status %d)\n", *status);
    return std::nullopt;
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {0, 10000, 100000};
  int runs = 3;
  int limit_s = 120;
  std::string program = VIDRELLE_PROGRAM;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--sizes")) sizes = ParseList(argv[i + 1]);
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--limit")) limit_s = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--program")) program = argv[i + 1];
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "No X display: run under xvfb-run (make bench does)\n");
    return 1;
  }
  std::printf("program %s, %d runs each, limit %d s\n", program.c_str(), runs, limit_s);
  std::printf("%-14s %8s %8s %8s %8s %10s %12s\n", "listener", "entries", "min s", "median s",
              "max s", "ratio", "extra s");
  for (const bool screen_reader : {true, false}) {
    double empty_median = 0;
    for (const int size : sizes) {
      const std::string data = HistoryOf(size);
      std::vector<double> times;
      bool over = false;
      for (int run = 0; run < runs && !over; ++run) {
        std::optional<double> seconds;
        try {
          seconds = TimeOneStart(program, data, screen_reader, limit_s);
        } catch (const std::exception& e) {
          std::printf("  (%s)\n", e.what());
        }
        if (seconds) {
          times.push_back(*seconds);
        } else {
          over = true;  // one run that failed or ran over the limit says enough
        }
      }
      const char* who = screen_reader ? "screen reader" : "none";
      if (over) {
        std::printf("%-14s %8d   no result: failed or over the limit of %d s\n", who, size,
                    limit_s);
        continue;
      }
      std::sort(times.begin(), times.end());
      const double median = times[times.size() / 2];
      if (size == sizes.front()) empty_median = median;
      std::printf("%-14s %8d %8.2f %8.2f %8.2f %10.2f %12.2f\n", who, size, times.front(), median,
                  times.back(), empty_median > 0 ? median / empty_median : 0.0,
                  median - empty_median);
      std::fflush(stdout);
    }
  }
  return 0;
}
