// What a command-line run writes as it goes: a progress line on a terminal, a
// line for each picture saved or not, and a JSON line each when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/command_line.h"
#include "app/run_report.h"

namespace vidrelle {

// Whether the progress line is shown: only on a terminal, where it is
// rewritten in place.
void ShowProgressLine(bool on);

// Takes the progress line away, so that the next line is not written over it.
void ClearProgressLine();

// `text` safe to write on a terminal: control characters (C0, DEL, C1) as
// \u00XX, the way JSON strings have them, and bytes that are not UTF-8 as \xXX,
// so that a line from an address or a script stays one line and moves or
// colours nothing.
std::string TerminalText(const std::string& text);

// A line on standard error that tells what went wrong.
void PrintFailure(const std::string& text);

// Says how it went: in words for a person, and as a JSON line when asked.
class RunReport {
 public:
  RunReport(const CaptureRequest& request, size_t shots) : request_(request), shots_(shots) {}

  void Saved(PictureRecord record);
  void Failed(PictureRecord record, const std::string& why);
  // While a page is captured: its passes, and the pictures done before it.
  void Pass(int64_t done, int64_t most);
  void Loading();
  int failures() const { return failures_; }

 private:
  void Done(const PictureRecord& record);

  const CaptureRequest& request_;
  size_t shots_;
  size_t done_ = 0;
  int failures_ = 0;
};

}  // namespace vidrelle
