// What the benchmarks that run the program share: a folder of their own, the
// runs' environment, a run timed to its end, and the figures of a series.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace vidrelle::bench {

// A folder of its own, removed afterwards.
class Folder {
 public:
  explicit Folder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX"));
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The environment of the runs: this one's, with settings, site data and
// cache in the folder. Made before any fork: the child only calls execve.
inline std::vector<std::string> RunEnvironment(const std::string& folder) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (text.rfind("XDG_CONFIG_HOME=", 0) == 0 || text.rfind("XDG_DATA_HOME=", 0) == 0 ||
        text.rfind("XDG_CACHE_HOME=", 0) == 0) {
      continue;
    }
    env.push_back(text);
  }
  env.push_back("XDG_CONFIG_HOME=" + folder + "/config");
  env.push_back("XDG_DATA_HOME=" + folder + "/data");
  env.push_back("XDG_CACHE_HOME=" + folder + "/cache");
  return env;
}

// Runs the program to its end, its output thrown away and its messages kept
// in `log`; its exit code, or -1 when it did not exit by itself.
inline int Run(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::string& log) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int messages = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (null < 0 || messages < 0) throw std::runtime_error("open " + log);
  // The server's thread runs in this process: the child keeps to
  // async-signal-safe calls until execve.
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(null, 1);
    dup2(messages, 2);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(null);
  close(messages);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Summary {
  double min, median, max;
};

inline Summary Summarise(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  return {times.front(), median, times.back()};
}

// Reads "--name value" pairs into the numbers and texts named; false, told,
// for an option that is not one of them or has no value. A number is at least 1.
inline bool ReadOptions(int argc, char** argv, const std::map<std::string, int*>& numbers,
                        const std::map<std::string, std::string*>& texts) {
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "option %s needs a value\n", name.c_str());
      return false;
    }
    if (const auto number = numbers.find(name); number != numbers.end()) {
      *number->second = std::max(1, std::atoi(argv[i + 1]));
    } else if (const auto text = texts.find(name); text != texts.end()) {
      *text->second = argv[i + 1];
    } else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      return false;
    }
  }
  return true;
}

// Without a display each run would start an X server of its own, and its
// start would be timed with the pages; false, told, when there is none.
inline bool HaveDisplay() {
  if (std::getenv("DISPLAY")) return true;
  std::fprintf(stderr, "No X display: run under xvfb-run (make bench does)\n");
  return false;
}

}  // namespace vidrelle::bench
