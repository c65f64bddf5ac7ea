// Density benchmark: the built program, as a user runs it, saves a page of
// 1024 x 20 000 at --scale 1 and at --scale 2, one after the other in each run,
// and a page of one screen at both scales to tell start-up and load apart.
// Reports, as min / median / max over the runs, the time of each, the ratio of
// 2 to 1 (whole runs, and runs less the one-screen page's), and the program's
// peak memory: its growth over the one-screen run's peak against its budget,
// the picture, the file and 100 MB.
//
//   scale_bench [--runs N] [--type png|jpg|bmp] [--pages blocks,text] [--program PATH]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_pages.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPageWidth = 1024;
constexpr int kPageHeight = 20000;
constexpr int kSimulatedWidth = kPageWidth + 12;  // the screen's borders and the frame

// The shared bench pages at this bench's width.
std::string BlocksPage(int height) { return vidrelle::bench::BlocksPage(kPageWidth, height); }
std::string TextPage(int height) { return vidrelle::bench::TextPage(kPageWidth, height); }

struct Run {
  bool ok = false;
  double seconds = 0;
  double peak_mb = 0;  // the program's own process
  double file_mb = 0;
};

Run RunProgram(const std::string& program, const std::vector<std::string>& args) {
  Run run;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only the figures on this one's output.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peak_mb = double(usage.ru_maxrss) / 1024.0;
  }
  struct stat st {};
  if (stat(args[1].c_str(), &st) == 0) run.file_mb = double(st.st_size) / (1024 * 1024);
  return run;
}

std::string Figures(std::vector<double> values, const char* format) {
  if (values.empty()) return "-";
  std::sort(values.begin(), values.end());
  char text[128];
  std::snprintf(text, sizeof(text), (std::string(format) + " / " + format + " / " + format).c_str(),
                values.front(), values[values.size() / 2], values.back());
  return text;
}

// Bytes of a bottom-up 24-bit picture of that size, rows padded to four.
double PictureMb(int width, int height) {
  return double((size_t(width) * 3 + 3) / 4 * 4) * double(height) / (1024 * 1024);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string type = "png";
  std::string pages = "blocks,text";
  std::string program = VIDRELLE_PROGRAM;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--type") type = argv[i + 1];
    if (flag == "--pages") pages = argv[i + 1];
    if (flag == "--program") program = argv[i + 1];
  }
  char folder_template[] = "/tmp/vidrelle-scale-bench-XXXXXX";
  const std::string folder = mkdtemp(folder_template);
  std::ofstream(folder + "/small.html") << BlocksPage(600);
  std::printf("page %d x %d, %s, %d runs; figures min / median / max\n", kPageWidth, kPageHeight,
              type.c_str(), runs);
  bool all_ok = true;
  for (const auto& [name, make] :
       std::map<std::string, std::string (*)(int)>{{"blocks", BlocksPage}, {"text", TextPage}}) {
    if (("," + pages + ",").find("," + name + ",") == std::string::npos) continue;
    std::ofstream(folder + "/" + name + ".html") << make(kPageHeight);
    std::map<int, std::vector<double>> seconds, net, peak, growth, over_budget;
    std::vector<double> ratio, net_ratio;
    for (int r = 0; r < runs; ++r) {
      std::map<int, double> whole, small;
      for (int scale : {1, 2}) {
        const auto save = [&](const std::string& page) {
          const std::string out = folder + "/out-" + std::to_string(scale) + "." + type;
          std::filesystem::remove(out);
          const Run run = RunProgram(
              program, {"--output", out, "--width", std::to_string(kSimulatedWidth), "--scale",
                        std::to_string(scale), "file://" + folder + "/" + page + ".html"});
          all_ok = all_ok && run.ok;
          return run;
        };
        const Run small_run = save("small");
        const Run run = save(name);
        whole[scale] = run.seconds;
        small[scale] = small_run.seconds;
        seconds[scale].push_back(run.seconds);
        net[scale].push_back(run.seconds - small_run.seconds);
        peak[scale].push_back(run.peak_mb);
        growth[scale].push_back(run.peak_mb - small_run.peak_mb);
        const double budget =
            PictureMb(kPageWidth * scale, kPageHeight * scale) + run.file_mb + 100;
        over_budget[scale].push_back(run.peak_mb - small_run.peak_mb - budget);
        if (scale == 2 && r == 0) {
          std::printf("%s at 2: budget %.0f MB (picture %.0f + file %.1f + 100)\n", name.c_str(),
                      budget, PictureMb(kPageWidth * 2, kPageHeight * 2), run.file_mb);
        }
      }
      ratio.push_back(whole[2] / whole[1]);
      net_ratio.push_back((whole[2] - small[2]) / (whole[1] - small[1]));
    }
    std::printf("%s:\n", name.c_str());
    for (int scale : {1, 2}) {
      std::printf(
          "  scale %d: run %s s, less one screen %s s, peak %s MB, growth %s MB, "
          "growth - budget %s MB\n",
          scale, Figures(seconds[scale], "%.2f").c_str(), Figures(net[scale], "%.2f").c_str(),
          Figures(peak[scale], "%.0f").c_str(), Figures(growth[scale], "%.0f").c_str(),
          Figures(over_budget[scale], "%+.0f").c_str());
    }
    std::printf("  2 : 1 time, whole runs %s, less one screen %s\n", Figures(ratio, "%.2f").c_str(),
                Figures(net_ratio, "%.2f").c_str());
  }
  std::filesystem::remove_all(folder);
  if (!all_ok) std::printf("some runs failed\n");
  return all_ok ? 0 : 1;
}
