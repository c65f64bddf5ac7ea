// How the save dialog keeps a typed name and its type entry in step, as image
// programs do: the name's picture extension chooses the entry, and a name
// without one gets the entry's.
#pragma once

#include <string>
#include <vector>

namespace vidrelle {

struct PictureName {
  std::string file_name;
  int filter_index = 1;  // from 1
};

// For type entries with patterns such as "*.bmp": a name ending in an entry's
// extension, in any case (".jpeg" counting as ".jpg"), gets that entry; any
// other name keeps `filter_index` and gets its entry's extension appended (after a
// trailing dot, its dot is not doubled).
PictureName MatchNameAndType(const std::string& file_name, const std::vector<std::string>& patterns,
                             int filter_index);

}  // namespace vidrelle
