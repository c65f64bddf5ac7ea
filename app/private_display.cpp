#include "app/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vidrelle {

namespace {

// How long the server may take to say which display it took.
constexpr int kStartLimitMs = 15000;

// The cookie's file and folder, for a signal handler to remove.
char g_cookie_file[PATH_MAX];
char g_cookie_folder[PATH_MAX];

void RemoveCookie() {
  if (g_cookie_file[0]) unlink(g_cookie_file);
  if (g_cookie_folder[0]) rmdir(g_cookie_folder);
}

// A signal that ends the run removes the cookie first; the server ends with
// the program (its parent-death signal).
void EndBySignal(int signal_number) {
  RemoveCookie();
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// One entry that any client of any display of this machine may use, with the
// server's cookie: the X authority file format, big-endian lengths.
std::string AuthorityEntry(const unsigned char* cookie, size_t size) {
  const auto counted = [](const std::string& bytes) {
    return std::string{char(bytes.size() >> 8), char(bytes.size() & 0xFF)} + bytes;
  };
  const std::string family = {char(0xFF), char(0xFF)};  // any address
  return family + counted("") + counted("") + counted("MIT-MAGIC-COOKIE-1") +
         counted(std::string(reinterpret_cast<const char*>(cookie), size));
}

}  // namespace

bool PrivateDisplay::Needed() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return !(x && *x) && !(wayland && *wayland);
}

std::string PrivateDisplay::Start() {
  const std::string failed = "没有图形显示，也无法启动虚拟 X 服务器（Xvfb）";
  std::error_code error;
  std::string pattern =
      (std::filesystem::temp_directory_path(error) / "vidrelle-display-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return failed + "：无法建立临时文件夹";
  folder_ = pattern;
  const std::string cookie_file = folder_ + "/Xauthority";
  unsigned char cookie[16];
  if (getrandom(cookie, sizeof cookie, 0) != ssize_t(sizeof cookie)) return failed;
  {
    std::ofstream out(cookie_file, std::ios::binary);
    out << AuthorityEntry(cookie, sizeof cookie);
    if (!out.flush()) return failed + "：无法写入临时文件";
  }
  std::strncpy(g_cookie_file, cookie_file.c_str(), sizeof g_cookie_file - 1);
  std::strncpy(g_cookie_folder, folder_.c_str(), sizeof g_cookie_folder - 1);
  for (int number : kEndingSignals) ::signal(number, EndBySignal);

  int number_pipe[2];
  if (pipe2(number_pipe, O_CLOEXEC) != 0) return failed;
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  const std::string fd_text = std::to_string(number_pipe[1]);
  std::vector<const char*> argv = {
      "Xvfb",    "-displayfd", fd_text.c_str(), "-auth", cookie_file.c_str(), "-nolisten", "tcp",
      "-screen", "0",          "1280x1024x24",  nullptr};
  const pid_t parent = getpid();
  server_ = fork();
  if (server_ == 0) {
    // Only what is safe between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    fcntl(number_pipe[1], F_SETFD, 0);  // the server writes its number there
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execvp("Xvfb", const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(number_pipe[1]);
  if (null >= 0) close(null);
  if (server_ < 0) {
    close(number_pipe[0]);
    return failed;
  }

  // The server writes the display's number and a line break once it listens.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{number_pipe[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&wait, 1, int(left.count())) <= 0) break;
    char byte;
    const ssize_t n = read(number_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == '\n') break;
    number += byte;
  }
  close(number_pipe[0]);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    return failed;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  setenv("XAUTHORITY", cookie_file.c_str(), 1);
  return "";
}

PrivateDisplay::~PrivateDisplay() {
  if (server_ > 0) {
    kill(server_, SIGTERM);
    int status = 0;
    while (waitpid(server_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!folder_.empty()) {
    for (int number : kEndingSignals) ::signal(number, SIG_DFL);
    g_cookie_file[0] = g_cookie_folder[0] = 0;
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
}

}  // namespace vidrelle
