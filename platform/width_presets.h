// The simulated screen widths the user can choose, shared by the window and the
// command line. No GTK here.
#pragma once

#include <string>
#include <vector>

namespace vidrelle {

// The width list's entries; the last is the custom entry.
inline const std::vector<std::string> kWidthPresets = {"1400", "1024", "800",  "640",
                                                       "1600", "2048", "2560", "自定义"};
inline constexpr char kCustomWidthEntry[] = "自定义";

// Whether a stored index names a preset width: the custom entry, last in the
// list, is never restored.
inline bool IsRestorablePreset(int index) {
  return index >= 0 && index <= int(kWidthPresets.size()) - 2;
}

// The widths the custom entry accepts, in pixels.
inline constexpr int kMinScreenWidth = 20;
inline constexpr int kMaxScreenWidth = 2000;

}  // namespace vidrelle
