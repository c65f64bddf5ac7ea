// Names typed for a picture while a type entry is chosen, and what they become:
// the name's picture extension chooses the entry, else the entry's is added.
// The naming rule's tests and the real save dialog's share them.
#pragma once

#include <string>
#include <vector>

namespace vidrelle::testing {

struct PictureNameCase {
  std::string typed;
  int selected;  // the type entry chosen while it is typed, from 1
  std::string name;
  int entry;
};

// The save dialog's type entries.
inline const std::vector<std::string> kPicturePatterns = {"*.bmp", "*.jpg", "*.png"};

// File names alone, which the keyboard types into the save dialog as well.
inline const std::vector<PictureNameCase> kTypedPictureNames = {
    {"page.png", 1, "page.png", 3},       {"Page.JPEG", 3, "Page.JPEG", 2},
    {"shot.BMP", 2, "shot.BMP", 1},       {"page", 2, "page.jpg", 2},
    {"notes.txt", 3, "notes.txt.png", 3},
};

}  // namespace vidrelle::testing
