// Runs the built program as a script runs it, with its streams and exit code
// kept, and the engine's processes it leaves behind waited for.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace vidrelle::testing {

struct ProgramRun {
  int exit_code = -1;
  std::string out, err;
  // The wait statuses of the processes the program left behind (the engine's),
  // which ended after it; whether one still ran when the wait for them gave up.
  std::vector<int> left_behind;
  bool left_running = false;
};

// The lines of a stream that the program wrote itself, by their prefix.
inline std::vector<std::string> OwnLines(const std::string& stream) {
  std::vector<std::string> own;
  std::istringstream lines(stream);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("vidrelle：", 0) == 0) own.push_back(line);
  }
  return own;
}

// Every line that is not the program's own, blank ones included.
inline std::vector<std::string> OtherLines(const std::string& stream) {
  std::vector<std::string> other;
  std::istringstream lines(stream);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("vidrelle：", 0) != 0) other.push_back(line);
  }
  return other;
}

// Processes the program leaves running are taken in by this one, and waited
// for until they have all ended: the engine's ones end soon after it, unless
// they are stuck.
inline void WaitForLeftBehind(ProgramRun& run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, WNOHANG);
    if (ended > 0) {
      run.left_behind.push_back(status);
    } else if (ended < 0) {
      return;  // none left
    } else if (std::chrono::steady_clock::now() > deadline) {
      run.left_running = true;
      return;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

// Where the program's standard input comes from and its standard error goes.
struct Streams {
  std::string input;      // the bytes of its standard input
  bool terminal = false;  // standard error on a terminal rather than a file
  std::string folder;     // the folder it runs in; empty: this program's
};

// Everything written to a terminal's other side until all its writers have
// closed it or a minute has passed.
inline std::string ReadTerminal(int master) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd wait{master, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once no process holds the terminal
    text.append(buffer, size_t(n));
  }
  return text;
}

// Runs the program with `args`; `env` entries replace (or, with an empty value,
// remove) variables of this process's environment.
inline ProgramRun RunProgram(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env = {},
                             const Streams& streams_of_run = {}) {
  static const bool takes_orphans = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  EXPECT_TRUE(takes_orphans);
  TempFolder streams("command_line_streams.");
  const std::string out_path = streams.Join("out"), err_path = streams.Join("err");
  const std::string in_path = streams.Join("in");
  TempFolder::WriteFile(in_path, streams_of_run.input);
  int master = -1, slave = -1;
  if (streams_of_run.terminal) {
    termios raw{};
    cfmakeraw(&raw);  // the bytes as written: no "\r" added before each "\n"
    EXPECT_EQ(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (!streams_of_run.folder.empty() && chdir(streams_of_run.folder.c_str()) != 0) _exit(126);
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = slave >= 0 ? slave : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (master >= 0) close(master);
    std::vector<char*> argv{const_cast<char*>(VIDRELLE_BINARY)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(VIDRELLE_BINARY, argv.data());
    _exit(127);
  }
  ProgramRun run;
  if (slave >= 0) {
    close(slave);
    run.err = ReadTerminal(master);
    close(master);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  }
  WaitForLeftBehind(run);
  run.out = TempFolder::ReadFile(out_path);
  if (!streams_of_run.terminal) run.err = TempFolder::ReadFile(err_path);
  return run;
}

}  // namespace vidrelle::testing
