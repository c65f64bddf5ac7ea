// Reading UTF-8 one character at a time, for texts that may hold any bytes.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vidrelle {

// The length of the valid UTF-8 character starting at `at`, with its code
// point in `code`; 0 when the bytes there are not one (overlong forms and
// surrogates are not). A NUL byte is the character U+0000 here, where GLib
// calls it invalid.
inline size_t Utf8CharAt(const std::string& text, size_t at, uint32_t& code) {
  if (at >= text.size()) return 0;
  if (text[at] == '\0') return code = 0, 1;
  const gunichar read = g_utf8_get_char_validated(text.data() + at, text.size() - at);
  if (read == gunichar(-1) || read == gunichar(-2)) return 0;
  code = read;
  return g_utf8_skip[uint8_t(text[at])];
}

}  // namespace vidrelle
