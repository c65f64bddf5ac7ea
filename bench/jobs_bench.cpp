// Side-by-side benchmark: how much of a run --jobs 4 saves over --jobs 1 when
// the time goes in waiting, not in work. Two cases, each as rounds of both
// variants in alternating order, so that both see the same machine:
//   delay   four one-screen local pages, --delay 2;
//   server  eight small pages from a loopback server answering 1.5 s late.
// Prints min / median / max of whole runs and the jobs4 / jobs1 ratios of
// the medians and of the mins, next to the ratio aimed at.
//
//   jobs_bench [--rounds 3] [--program PATH]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_runs.h"
#include "loopback_server.h"

namespace {

using namespace vidrelle::bench;
using vidrelle::testing::LoopbackServer;

// A page well within one screen, different for each number.
std::string SmallPage(int i) {
  return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Page " + std::to_string(i) +
         "</title><style>body{font:16px sans-serif;margin:20px}.box{height:200px;background:hsl(" +
         std::to_string(i * 37 % 360) + ",60%,60%)}</style></head><body><h1>Page " +
         std::to_string(i) +
         "</h1><p>A short paragraph of a small page, with <a href='#'>a link</a>.</p>"
         "<div class='box'></div></body></html>";
}

std::string LastLines(const std::string& path, size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string text;
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    text += "    " + lines[i] + "\n";
  }
  return text;
}

struct Case {
  std::string name;
  std::string description;
  std::vector<std::string> options;  // before the addresses
  std::vector<std::string> addresses;
  double target;  // the jobs4 / jobs1 ratio aimed at
};

// Runs the case's rounds; false when a run failed (then reported).
bool Measure(const Case& bench, int rounds, const std::string& program,
             const std::vector<std::string>& env, const std::string& folder) {
  std::printf("\n%s: %s, %d rounds\n", bench.name.c_str(), bench.description.c_str(), rounds);
  std::fflush(stdout);
  const std::string out = folder + "/out-" + bench.name;
  const std::string log = folder + "/messages-" + bench.name + ".txt";
  const int variants[] = {1, 4};
  std::vector<double> times[2];
  bool ok = true;
  for (int round = 0; round < rounds; ++round) {
    double round_times[2] = {0, 0};
    for (int step = 0; step < 2; ++step) {
      // Odd rounds run --jobs 4 first.
      const int v = round % 2 ? 1 - step : step;
      const int jobs = variants[v];
      std::filesystem::remove_all(out);
      std::filesystem::create_directory(out);
      std::vector<std::string> args{"--output", out + "/{n}.png", "--jobs", std::to_string(jobs)};
      args.insert(args.end(), bench.options.begin(), bench.options.end());
      args.insert(args.end(), bench.addresses.begin(), bench.addresses.end());
      const auto start = std::chrono::steady_clock::now();
      const int code = Run(program, args, env, log);
      const double seconds = Seconds(start);
      std::vector<std::string> missing;
      for (size_t n = 1; n <= bench.addresses.size(); ++n) {
        const std::string file = out + "/" + std::to_string(n) + ".png";
        std::error_code error;
        if (std::filesystem::file_size(file, error) == 0 || error) missing.push_back(file);
      }
      if (code != 0 || !missing.empty()) {
        ok = false;
        std::printf("FAILED: %s round %d --jobs %d: exit code %d, %zu of %zu pictures missing\n",
                    bench.name.c_str(), round + 1, jobs, code, missing.size(),
                    bench.addresses.size());
        for (const auto& file : missing) std::printf("  missing %s\n", file.c_str());
        std::printf("  last messages:\n%s", LastLines(log, 10).c_str());
        continue;
      }
      times[v].push_back(seconds);
      round_times[v] = seconds;
    }
    std::printf("round %d (%s first): jobs1 %.2f s, jobs4 %.2f s\n", round + 1,
                round % 2 ? "jobs4" : "jobs1", round_times[0], round_times[1]);
    std::fflush(stdout);
  }
  if (times[0].empty() || times[1].empty()) {
    std::printf("no figures: every run of a variant failed\n");
    return false;
  }
  const Summary one = Summarise(times[0]), four = Summarise(times[1]);
  std::printf("%-8s %8s %9s %8s %5s\n", "", "min s", "median s", "max s", "runs");
  std::printf("%-8s %8.2f %9.2f %8.2f %5zu\n", "jobs1", one.min, one.median, one.max,
              times[0].size());
  std::printf("%-8s %8.2f %9.2f %8.2f %5zu\n", "jobs4", four.min, four.median, four.max,
              times[1].size());
  std::printf("jobs4 / jobs1: medians %.2f, mins %.2f (target: at most %.2f)\n",
              four.median / one.median, four.min / one.min, bench.target);
  std::fflush(stdout);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::string program = VIDRELLE_PROGRAM;
  if (!ReadOptions(argc, argv, {{"--rounds", &rounds}}, {{"--program", &program}})) return 2;
  if (!HaveDisplay()) return 1;
  Folder folder("vidrelle-jobs-");
  const std::vector<std::string> env = RunEnvironment(folder.path());

  Case delay{
      "delay", "4 one-screen local pages, --delay 2", {"--width", "1024", "--delay", "2"}, {}, 0.5};
  for (int i = 1; i <= 4; ++i) {
    const std::string path = folder.path() + "/page" + std::to_string(i) + ".html";
    std::ofstream(path, std::ios::binary) << SmallPage(i);
    delay.addresses.push_back("file://" + path);
  }

  // Served from a thread of its own: this one waits on the program.
  LoopbackServer server(LoopbackServer::Serving::OwnThread);
  Case served{"server",
              "8 small pages from a loopback server, each answering 1.5 s late",
              {"--width", "1024"},
              {},
              0.4};
  for (int i = 1; i <= 8; ++i) {
    const std::string path = "/page" + std::to_string(i) + ".html";
    server.Put(path, {"text/html; charset=utf-8", SmallPage(i), 1500});
    served.addresses.push_back(server.Url(path));
  }

  std::printf("program %s\n", program.c_str());
  const bool delay_ok = Measure(delay, rounds, program, env, folder.path());
  const bool served_ok = Measure(served, rounds, program, env, folder.path());
  return delay_ok && served_ok ? 0 : 1;
}
