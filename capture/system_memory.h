// How much memory the system can still give this process: before a page
// picture takes a buffer, the buffer is compared with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vidrelle::capture {

// Bytes of memory the system can still give this process, or nothing when it
// does not say: its available memory and free swap, within the process's own
// address space and data limits and within the memory limit of its control
// group (a container's, a service's). With overcommitted memory a buffer
// larger than this is granted, and filling it gets the process killed.
std::optional<uint64_t> SystemAvailableMemory();

// What the control group the process is in lets it still take, read from the
// files below `root` ("" for the system's own: root + /proc/self/cgroup and
// root + /sys/fs/cgroup): at each level from its own group up, the limit less
// what the group uses but could drop at once (its inactive file cache); the
// least of those. Nothing when no level has a limit.
std::optional<uint64_t> ControlGroupMemoryLeft(const std::string& root = "");

}  // namespace vidrelle::capture
