// The save dialog's name and type entry kept in step, as a table.
#include "platform/picture_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_name_cases.h"

namespace vidrelle {
namespace {

// Runs MatchNameAndType on typed paths with a chosen entry, counted from 1, and checks the path
// and entry it returns. The cases written here cover letter case, a trailing dot, a name that is
// only an extension and a dot in the folder; the shared ones are added to them and go through the
// same loop.
TEST(PictureNamesTest, TheNamesExtensionChoosesTheEntryElseTheEntrysIsAdded) {
  std::vector<testing::PictureNameCase> cases = {
      {"/p/page.PNG", 2, "/p/page.PNG", 3},
      {"/p/page.jpg", 1, "/p/page.jpg", 2},
      {"/p/page.JPeG", 3, "/p/page.JPeG", 2},
      {"/p/page.bmp", 3, "/p/page.bmp", 1},
      {"/p/page", 1, "/p/page.bmp", 1},
      {"/p/page", 3, "/p/page.png", 3},
      {"/p/page.", 3, "/p/page.png", 3},
      {"/p/page.txt", 2, "/p/page.txt.jpg", 2},
      {"/p/page.png.txt", 1, "/p/page.png.txt.bmp", 1},
      {"/p/.png", 1, "/p/.png.bmp", 1},
      {"/p.png/page", 2, "/p.png/page.jpg", 2},
      {"/p/页面.Png", 1, "/p/页面.Png", 3},
  };
  for (const auto& c : testing::kTypedPictureNames) {
    // The shared names have no folder, so one is put before both the typed and the expected name.
    cases.push_back({"/p/" + c.typed, c.selected, "/p/" + c.name, c.entry});
  }
  for (const auto& c : cases) {
    const PictureName result = MatchNameAndType(c.typed, testing::kPicturePatterns, c.selected);
    EXPECT_EQ(result.file_name, c.name) << c.typed << " " << c.selected;
    EXPECT_EQ(result.filter_index, c.entry) << c.typed << " " << c.selected;
  }
}

// Only the entries there are: with two, ".png" is no picture extension of theirs.
TEST(PictureNamesTest, OnlyTheGivenEntriesCount) {
  const std::vector<std::string> patterns = {"*.bmp", "*.jpg"};
  EXPECT_EQ(MatchNameAndType("/p/a.png", patterns, 2).file_name, "/p/a.png.jpg");
  EXPECT_EQ(MatchNameAndType("/p/a.jpeg", patterns, 1).filter_index, 2);
  // Entry 0 means none is chosen, so there is no extension to add and the name stays as typed.
  EXPECT_EQ(MatchNameAndType("/p/a", patterns, 0).file_name, "/p/a");
}

}  // namespace
}  // namespace vidrelle
