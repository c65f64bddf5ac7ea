/*
 * Walks the text one UTF-8 character at a time, escaping quotes, backslashes and control
 * characters and copying the rest unchanged.
 */
#include "platform/json_string.h"

#include <cstdint>
#include <cstdio>

#include "platform/utf8.h"

namespace vidrelle {

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = Utf8CharAt(text, at, code);
    if (length == 0) {
      json += "\xEF\xBF\xBD";  // U+FFFD
      // Moves one byte only, so decoding can resume at the next.
      ++at;
      continue;
    }
    if (code == '"' || code == '\\') {
      json += '\\';
      json += char(code);
    } else if (code < 0x20 || code == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(code));
      json += escaped;
    } else {
      json.append(text, at, length);
    }
    at += length;
  }
  return json + "\"";
}

}  // namespace vidrelle
