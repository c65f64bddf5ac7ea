/*
 * Cuts an element's box or a requested rectangle to the page by clamping the four sides first and
 * taking width and height from the results, so a part that hangs over an edge loses just what lies
 * outside. If nothing is left, it raises instead of returning an empty rectangle.
 */
#include "capture/page_part.h"

#include <algorithm>
#include <cmath>

#include "capture/save_error.h"

namespace vidrelle::capture {

PageRect ElementPart(const browser::ElementBox& box, const std::string& selector, int32_t width,
                     int32_t height) {
  if (box.found == browser::ElementBox::Found::None) {
    throw SaveError(SaveError::Kind::NoElement, selector);
  }
  if (box.found == browser::ElementBox::Found::BadSelector) {
    throw SaveError(SaveError::Kind::BadSelector, selector);
  }
  const auto side = [](double value, int32_t most) {
    return int32_t(std::clamp(value, 0.0, double(most)));
  };
  // Clamped before the conversion to int32_t, which is undefined for a double out of range. Sides
  // 10.4 and 20.2 become 10 and 21.
  const int32_t left = side(std::floor(box.left), width);
  const int32_t top = side(std::floor(box.top), height);
  const int32_t right = side(std::ceil(box.right), width);
  const int32_t bottom = side(std::ceil(box.bottom), height);
  if (right <= left || bottom <= top) {
    throw SaveError(SaveError::Kind::EmptyElement, selector);
  }
  return {left, top, right - left, bottom - top};
}

PageRect ClipPart(const PageRect& clip, int32_t width, int32_t height) {
  const auto side = [](int64_t value, int32_t most) {
    return int32_t(std::clamp<int64_t>(value, 0, most));
  };
  const int32_t left = side(clip.left, width);
  const int32_t top = side(clip.top, height);
  // The sum is 64-bit, as left plus width may pass int32_t.
  const int32_t right = side(int64_t(clip.left) + clip.width, width);
  const int32_t bottom = side(int64_t(clip.top) + clip.height, height);
  if (right <= left || bottom <= top) {
    throw SaveError::ForPage(SaveError::Kind::ClipOutsidePage, width, height);
  }
  return {left, top, right - left, bottom - top};
}

}  // namespace vidrelle::capture
