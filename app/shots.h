// The pictures of a command-line run: each address at each width.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/capture_request.h"

namespace vidrelle {

// One page at one width: the unit of a run, and one picture.
struct Shot {
  int number = 0;  // the address's, from 1
  std::string address;
  std::string loaded;  // what the browser loads for it (AddressToLoad)
  int width = 0;
  int scale = 1;
  // Of the page's pictures: each selector's element with its file, in order;
  // one without a selector when there are none.
  std::vector<std::pair<std::string, std::string>> parts;
};

// Every picture of the run, each address at each width in the order given:
// the addresses of the run's shard, at the stored preset when no width is given.
std::vector<Shot> ShotsOf(const CaptureRequest& request);

// The address as given, and what was loaded for it where that differs.
std::string Tried(const Shot& shot);

}  // namespace vidrelle
