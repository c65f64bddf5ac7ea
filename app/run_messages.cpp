#include "app/run_messages.h"

#include <cstdio>
#include <iostream>

#include "platform/utf8.h"

namespace vidrelle {

namespace {

// The line on a terminal that tells how far the run is, rewritten in place.
// Every other line of the run clears it first, so that none is written over it.
class ProgressLine {
 public:
  void Enable(bool on) { enabled_ = on; }
  void Show(const std::string& text) {
    if (!enabled_) return;
    std::cerr << "\r" << text << "\033[K";
    shown_ = true;
  }
  void Clear() {
    if (!shown_) return;
    std::cerr << "\r\033[K";
    shown_ = false;
  }

 private:
  bool enabled_ = false;
  bool shown_ = false;
};

ProgressLine g_progress;

}  // namespace

std::string TerminalText(const std::string& text) {
  std::string safe;
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = Utf8CharAt(text, at, code);
    char escaped[8];
    if (length == 0) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(uint8_t(text[at])));
      safe += escaped;
      ++at;
      continue;
    }
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(code));
      safe += escaped;
    } else {
      safe.append(text, at, length);
    }
    at += length;
  }
  return safe;
}

void ShowProgressLine(bool on) { g_progress.Enable(on); }

void ClearProgressLine() { g_progress.Clear(); }

void PrintFailure(const std::string& text) {
  g_progress.Clear();
  std::cerr << "vidrelle：" << TerminalText(text) << "\n";
}

void RunReport::Saved(PictureRecord record) {
  g_progress.Clear();
  // Standard output carries only the picture, or only the JSON lines, when asked.
  (request_.json || request_.ToStandardOutput() ? std::cerr : std::cout)
      << "已保存 " << TerminalText(record.file) << "（模拟屏幕宽度 " << record.width << " 像素）"
      << std::endl;
  Done(record);
}

void RunReport::Failed(PictureRecord record, const std::string& why) {
  PrintFailure(why);
  record.error = why;
  ++failures_;
  Done(record);
}

void RunReport::Pass(int64_t done, int64_t most) {
  std::string text = "vidrelle：已完成 " + std::to_string(done_) + "/" + std::to_string(shots_) +
                     " 页，本页第 " + std::to_string(done + 1) + " 遍";
  if (most > 0) text += "（最多 " + std::to_string(most) + " 遍）";
  g_progress.Show(text);
}

void RunReport::Loading() {
  g_progress.Show("vidrelle：已完成 " + std::to_string(done_) + "/" + std::to_string(shots_) +
                  " 页，正在载入");
}

void RunReport::Done(const PictureRecord& record) {
  ++done_;
  if (request_.json) std::cout << JsonLine(record) << std::endl;
}

}  // namespace vidrelle
