// Runs the built program as a process of its own on the current X display, on a
// private session bus where an accessibility client listens to every event, as
// when a screen reader runs. Used by the start-up test and benchmark.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vidrelle::testing {

// A child process with the given environment; its standard output can be read
// through a pipe.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               bool pipe_output) {
    int fds[2] = {-1, -1};
    if (pipe_output && pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env_texts;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!env.count(entry.substr(0, entry.find('=')))) env_texts.push_back(entry);
    }
    for (const auto& [name, value] : env) {
      if (!value.empty()) env_texts.push_back(name + "=" + value);  // empty: unset
    }
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env_texts) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a runner that died
      if (pipe_output) dup2(fds[1], STDOUT_FILENO);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    if (pipe_output) {
      close(fds[1]);
      out_ = fds[0];
    }
  }
  ~ChildProcess() {
    Kill();
    if (out_ >= 0) close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // One line of output, without its line break; nothing on end or time-out.
  std::optional<std::string> ReadLine(int timeout_ms) {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return std::nullopt;
      char c;
      if (read(out_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
  }

  // The exit status (or 128 + signal), or nothing when it still runs after the time.
  std::optional<int> Wait(int timeout_ms) {
    if (status_) return status_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      if (Clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Ends the process and whatever it started in its group.
  void Kill() {
    if (status_) return;
    kill(-pid_, SIGKILL);
    Wait(10000);
  }

 private:
  using Clock = std::chrono::steady_clock;
  pid_t pid_ = -1;
  int out_ = -1;
  std::optional<int> status_;
};

// A private session bus with an accessibility client registered for all events.
class AccessibilityBus {
 public:
  explicit AccessibilityBus(const std::string& listener)
      : runtime_dir_(MakeRuntimeDir()),
        bus_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
             // The bus's services (the accessibility bus and its registry) take
             // its environment: none of the session's accessibility bus.
             {{"XDG_RUNTIME_DIR", runtime_dir_},
              {"XDG_CACHE_HOME", runtime_dir_},
              {"AT_SPI_BUS_ADDRESS", ""}},
             true) {
    // Clients look for the accessibility bus on the display first; an earlier
    // session may have left its address there.
    if (Display* display = XOpenDisplay(nullptr)) {
      XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, "AT_SPI_BUS", 0));
      XCloseDisplay(display);
    }
    const std::optional<std::string> address = bus_.ReadLine(30000);
    if (!address || address->empty()) throw std::runtime_error("dbus-daemon gave no address");
    address_ = *address;
    listener_.emplace(std::vector<std::string>{listener}, Environment(), true);
    if (listener_->ReadLine(60000) != "ready") {
      throw std::runtime_error("the accessibility client did not register");
    }
  }

  ~AccessibilityBus() {
    listener_.reset();
    bus_.Kill();
    std::error_code ignored;
    std::filesystem::remove_all(runtime_dir_, ignored);
  }

  // What a program needs to talk to this bus with its accessibility bridge on.
  std::map<std::string, std::string> Environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", address_},
            {"XDG_RUNTIME_DIR", runtime_dir_},
            {"NO_AT_BRIDGE", ""},
            {"GTK_A11Y", ""},
            {"AT_SPI_BUS_ADDRESS", ""},
            {"WEBKIT_A11Y_BUS_ADDRESS", ""}};
  }

 private:
  // The accessibility bus's socket is named after the display alone (in the
  // runtime or cache folder), so each session gets folders of its own.
  static std::string MakeRuntimeDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vidrelle-a11y-XXXXXX");
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    return pattern;
  }

  std::string runtime_dir_;
  ChildProcess bus_;
  std::string address_;
  std::optional<ChildProcess> listener_;
};

// The top-level X windows of a process, found by their _NET_WM_PID.
class ProcessWindows {
 public:
  ProcessWindows() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("no X display");
    // Windows come and go while they are looked at; that is no error here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~ProcessWindows() { XCloseDisplay(display_); }

  std::vector<Window> Viewable(pid_t pid) {
    std::vector<Window> found;
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children,
                    &count)) {
      return found;
    }
    for (unsigned int i = 0; i < count; ++i) {
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                             &format, &items, &after, &data) == Success &&
          data && items == 1 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable) {
          found.push_back(children[i]);
        }
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
  }

  // Asks the window to close, as a window manager's close box does.
  void RequestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  Display* display_;
};

// Starts the program, waits for its window, asks it to close and waits for its
// end. The exit status, or nothing when a step did not happen in the time.
inline std::optional<int> RunUntilClosed(const std::string& program,
                                         const std::map<std::string, std::string>& env,
                                         int timeout_ms) {
  ChildProcess run({program}, env, false);
  ProcessWindows windows;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<Window> shown;
  while ((shown = windows.Viewable(run.pid())).empty()) {
    if (run.Wait(0)) return run.Wait(0);  // ended before its window came up
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (Window w : shown) windows.RequestClose(w);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return run.Wait(int(std::max<long>(left.count(), 0)));
}

}  // namespace vidrelle::testing

// Xlib's macros would clash with names of other headers included after this one.
#undef None
#undef Bool
#undef Status
#undef True
#undef False
