#include "capture/system_memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace vidrelle::capture {

namespace {

// The "<name>: <number> kB" fields of a /proc file, in bytes.
std::optional<uint64_t> KilobyteField(const char* file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
    try {
      return uint64_t(std::stoull(line.substr(name.size() + 1))) * 1024;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// What is left under a resource limit of the process, given what it uses.
std::optional<uint64_t> LeftUnder(int resource, const char* used_field) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const std::optional<uint64_t> used = KilobyteField("/proc/self/status", used_field);
  const uint64_t in_use = used.value_or(0);
  return uint64_t(limit.rlim_cur) > in_use ? uint64_t(limit.rlim_cur) - in_use : 0;
}

// A file's first word as a number of bytes; nothing for "max" or no number.
std::optional<uint64_t> NumberIn(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string word;
  if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  try {
    return uint64_t(std::stoull(word));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The value of `key` in a memory.stat file, 0 when it has none.
uint64_t StatField(const std::filesystem::path& file, const std::string& key) {
  std::ifstream in(file);
  std::string name;
  uint64_t value = 0;
  while (in >> name >> value) {
    if (name == key) return value;
  }
  return 0;
}

// The group's path under its hierarchy, from /proc/self/cgroup: the one with
// the memory controller of version 1 where there is one (a system that mounts
// both keeps that controller there), else the unified one ("0::/path").
struct GroupPath {
  bool unified = false;
  std::string path;
};
std::optional<GroupPath> OwnGroup(const std::string& root) {
  std::ifstream in(root + "/proc/self/cgroup");
  std::optional<GroupPath> unified;
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty() && line.compare(0, first, "0") == 0) unified = GroupPath{true, path};
    std::stringstream list(controllers);
    for (std::string name; std::getline(list, name, ',');) {
      if (name == "memory") return GroupPath{false, path};
    }
  }
  return unified;
}

}  // namespace

std::optional<uint64_t> ControlGroupMemoryLeft(const std::string& root) {
  const std::optional<GroupPath> group = OwnGroup(root);
  if (!group) return std::nullopt;
  namespace fs = std::filesystem;
  const fs::path top = fs::path(root + "/sys/fs/cgroup") / (group->unified ? "" : "memory");
  const char* limit_file = group->unified ? "memory.max" : "memory.limit_in_bytes";
  const char* usage_file = group->unified ? "memory.current" : "memory.usage_in_bytes";
  const char* cache_key = group->unified ? "inactive_file" : "total_inactive_file";
  // A version 1 group without a limit shows the largest page-aligned number.
  constexpr uint64_t kNoLimit = uint64_t(1) << 62;
  // The group and each level above it, up to the hierarchy's top.
  std::vector<fs::path> levels = {top};
  for (const fs::path& part : fs::path(group->path).relative_path()) {
    if (part == ".." || part == "." || part.empty()) continue;
    levels.push_back(levels.back() / part);
  }
  std::optional<uint64_t> least;
  for (const fs::path& level : levels) {
    const std::optional<uint64_t> limit = NumberIn(level / limit_file);
    if (!limit || *limit >= kNoLimit) continue;
    const uint64_t used = NumberIn(level / usage_file).value_or(0);
    const uint64_t held = used - std::min(StatField(level / "memory.stat", cache_key), used);
    const uint64_t left = *limit > held ? *limit - held : 0;
    least = std::min(least.value_or(left), left);
  }
  return least;
}

std::optional<uint64_t> SystemAvailableMemory() {
  const std::optional<uint64_t> memory = KilobyteField("/proc/meminfo", "MemAvailable");
  std::optional<uint64_t> available;
  if (memory) available = *memory + KilobyteField("/proc/meminfo", "SwapFree").value_or(0);
  for (const auto& left : {LeftUnder(RLIMIT_AS, "VmSize"), LeftUnder(RLIMIT_DATA, "VmData"),
                           ControlGroupMemoryLeft()}) {
    if (left) available = std::min(available.value_or(*left), *left);
  }
  return available;
}

}  // namespace vidrelle::capture
