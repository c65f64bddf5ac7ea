// Answers to the program's dialogs, given one by one from a test's script.
#pragma once

#include <deque>
#include <functional>
#include <string>

namespace vidrelle::testing {

// Each entry answers one save dialog: gets (file_name, filter_index) to
// change, returns true for OK.
using SaveScript = std::deque<std::function<bool(std::string&, int&)>>;

// Answers a save dialog with the script's next entry: Cancel when there is
// none; the name and entry change only on OK.
inline bool AnswerSaveDialog(SaveScript& script, std::string& file_name, int& filter_index) {
  if (script.empty()) return false;
  auto step = script.front();
  script.pop_front();
  std::string name = file_name;
  int index = filter_index;
  if (!step(name, index)) return false;
  file_name = name;
  filter_index = index;
  return true;
}

}  // namespace vidrelle::testing
