// What a command-line run tells a script about each picture: one JSON object
// a line.
#pragma once

#include <optional>
#include <string>

#include "platform/json_string.h"

namespace vidrelle {

struct PictureRecord {
  std::string address;                  // as given
  int width = 0;                        // the simulated screen's
  int scale = 1;                        // device pixels per CSS pixel
  std::optional<std::string> selector;  // of the element, in a run with --selector
  std::string file;
  // Of the file written; none when it was not.
  std::optional<int> picture_width, picture_height;
  std::optional<long long> bytes;
  double seconds = 0;                // from the start of the load to the file written
  std::optional<int> http_status;    // of the page's own request, when over HTTP
  int attempts = 1;                  // loads of the page: more after failures (--retries)
  std::optional<std::string> error;  // why no file was written
};

// The record as one line of JSON, without the line's end.
std::string JsonLine(const PictureRecord& record);

}  // namespace vidrelle
