// The part of a page a picture holds: an element's box or a given rectangle,
// cut to the page.
#pragma once

#include <cstdint>
#include <string>

#include "browser/browser.h"

namespace vidrelle::capture {

// A rectangle of the whole page, in page pixels from its top left corner.
struct PageRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

// The element's border box at the page's scroll origin, whole pixels outward,
// within the page of `width` x `height`. A box that was not found raises
// SaveError(NoElement), one of a selector that is not one SaveError(BadSelector),
// one with nothing in the page SaveError(EmptyElement); each names `selector`.
PageRect ElementPart(const browser::ElementBox& box, const std::string& selector, int32_t width,
                     int32_t height);

// The clip within the page of `width` x `height`. One with nothing in the page
// raises SaveError(ClipOutsidePage) with the page's size.
PageRect ClipPart(const PageRect& clip, int32_t width, int32_t height);

}  // namespace vidrelle::capture
