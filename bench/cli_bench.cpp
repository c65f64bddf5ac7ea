// Command-line benchmark: saves a list of small local pages with one run of
// the program, and with one run per page, alternately in the same process so
// that both see the same machine, and prints min / median / max of each and
// the ratio of the medians.
//
//   cli_bench [--pages 30] [--rounds 3] [--jobs 1] [--program PATH]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A folder of its own, removed afterwards.
class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vidrelle-cli-XXXXXX");
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A small page of text, a list and a coloured box, different for each number.
std::string SmallPage(int i) {
  std::string html = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Page " +
                     std::to_string(i) + "</title><style>body{font:16px sans-serif;margin:20px}" +
                     ".box{height:300px;background:hsl(" + std::to_string(i * 37 % 360) +
                     ",60%,60%)}</style></head><body><h1>Page " + std::to_string(i) + "</h1>";
  for (int p = 0; p < 6; ++p) {
    html += "<p>Paragraph " + std::to_string(p) +
            " of a small page: a few lines of text that wrap at the view's width, "
            "as an article's opening does, with <a href='#'>a link</a>.</p>";
  }
  html += "<ul>";
  for (int item = 0; item < 8; ++item) html += "<li>Item " + std::to_string(item) + "</li>";
  return html + "</ul><div class='box'></div></body></html>";
}

// Runs the program to its end with its output thrown away; its exit code.
int Run(const std::string& program, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Summary {
  double min, median, max;
};

Summary Summarise(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  return {times.front(), median, times.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int pages = 30, rounds = 3, jobs = 1;
  std::string program = VIDRELLE_PROGRAM;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--pages") {
      pages = std::max(1, std::atoi(value.c_str()));
    } else if (name == "--rounds") {
      rounds = std::max(1, std::atoi(value.c_str()));
    } else if (name == "--jobs") {
      jobs = std::max(1, std::atoi(value.c_str()));
    } else if (name == "--program") {
      program = value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      return 2;
    }
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "No X display: run under xvfb-run (make bench does)\n");
    return 1;
  }
  Folder folder;
  // Settings, site data and cache of the runs stay in the folder.
  const std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", folder.path() + "/config"},
                                               {"XDG_DATA_HOME", folder.path() + "/data"},
                                               {"XDG_CACHE_HOME", folder.path() + "/cache"}};
  std::vector<std::string> addresses;
  for (int i = 1; i <= pages; ++i) {
    const std::string path = folder.path() + "/page" + std::to_string(i) + ".html";
    std::ofstream(path, std::ios::binary) << SmallPage(i);
    addresses.push_back("file://" + path);
  }
  const std::string out = folder.path() + "/out";
  std::filesystem::create_directory(out);

  std::printf("program %s, %d small pages at 1024, %d rounds, --jobs %d in the one run\n",
              program.c_str(), pages, rounds, jobs);
  std::vector<double> together, apart;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> args{"--output", out + "/one-run-{n}.png", "--width", "1024",
                                  "--jobs",   std::to_string(jobs)};
    args.insert(args.end(), addresses.begin(), addresses.end());
    auto start = std::chrono::steady_clock::now();
    if (const int code = Run(program, args, env); code != 0) {
      std::fprintf(stderr, "the run of %d pages ended with %d\n", pages, code);
      return 1;
    }
    together.push_back(Seconds(start));

    start = std::chrono::steady_clock::now();
    for (int i = 0; i < pages; ++i) {
      const std::string file = out + "/apart-" + std::to_string(i + 1) + ".png";
      if (const int code =
              Run(program, {"--output", file, "--width", "1024", addresses[size_t(i)]}, env);
          code != 0) {
        std::fprintf(stderr, "the run of %s ended with %d\n", addresses[size_t(i)].c_str(), code);
        return 1;
      }
    }
    apart.push_back(Seconds(start));
    std::printf("round %d: one run %.2f s, %d runs %.2f s\n", round + 1, together.back(), pages,
                apart.back());
    std::fflush(stdout);
  }
  // Both ways wrote the same pictures.
  for (int i = 1; i <= pages; ++i) {
    const auto read = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    if (read(out + "/one-run-" + std::to_string(i) + ".png") !=
        read(out + "/apart-" + std::to_string(i) + ".png")) {
      std::printf("page %d: the pictures differ\n", i);
    }
  }
  const Summary one = Summarise(together), many = Summarise(apart);
  std::printf("%-22s %8s %8s %8s %12s\n", "", "min s", "median s", "max s", "per page s");
  std::printf("%-22s %8.2f %8.2f %8.2f %12.3f\n", "one run of all pages", one.min, one.median,
              one.max, one.median / pages);
  std::printf("%-22s %8.2f %8.2f %8.2f %12.3f\n", "one run per page", many.min, many.median,
              many.max, many.median / pages);
  std::printf("ratio of the medians: %.2f x faster in one run\n", many.median / one.median);
  return 0;
}
