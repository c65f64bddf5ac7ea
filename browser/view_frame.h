// The frame around the web view, on screen and in the pictures drawn of it.
#pragma once

#include <cstdint>

namespace vidrelle::browser {

inline constexpr int kViewFrameWidth = 2;
inline constexpr uint32_t kViewFrameColor = 0x808080;  // 0x00RRGGBB

}  // namespace vidrelle::browser
