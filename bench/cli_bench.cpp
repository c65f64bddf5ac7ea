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

#include "bench/bench_runs.h"

namespace {

using namespace vidrelle::bench;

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

}  // namespace

int main(int argc, char** argv) {
  int pages = 30, rounds = 3, jobs = 1;
  std::string program = VIDRELLE_PROGRAM;
  if (!ReadOptions(argc, argv, {{"--pages", &pages}, {"--rounds", &rounds}, {"--jobs", &jobs}},
                   {{"--program", &program}})) {
    return 2;
  }
  if (!HaveDisplay()) return 1;
  Folder folder("vidrelle-cli-");
  // Settings, site data and cache of the runs stay in the folder.
  const std::vector<std::string> env = RunEnvironment(folder.path());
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
    if (const int code = Run(program, args, env, "/dev/null"); code != 0) {
      std::fprintf(stderr, "the run of %d pages ended with %d\n", pages, code);
      return 1;
    }
    together.push_back(Seconds(start));

    start = std::chrono::steady_clock::now();
    for (int i = 0; i < pages; ++i) {
      const std::string file = out + "/apart-" + std::to_string(i + 1) + ".png";
      if (const int code = Run(program, {"--output", file, "--width", "1024", addresses[size_t(i)]},
                               env, "/dev/null");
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
