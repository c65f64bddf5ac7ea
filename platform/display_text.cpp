#include "platform/display_text.h"

#include <glib.h>

#include <memory>
#include <optional>

namespace vidrelle {

namespace {

using GCharOwner = std::unique_ptr<gchar, decltype(&g_free)>;

// GLib counts a NUL byte as invalid UTF-8; in our texts it is a character like
// any other, so each run between NULs is checked on its own.
bool IsValidUtf8(const std::string& text) {
  const char* at = text.data();
  const char* const stop = at + text.size();
  while (at < stop) {
    const char* end = nullptr;
    if (g_utf8_validate_len(at, stop - at, &end)) return true;
    if (*end != '\0') return false;
    at = end + 1;
  }
  return true;
}

std::optional<std::string> FromGb18030(const std::string& bytes) {
  gsize written = 0;
  GCharOwner converted(
      g_convert(bytes.data(), bytes.size(), "UTF-8", "GB18030", nullptr, &written, nullptr),
      g_free);
  if (!converted) return std::nullopt;
  return std::string(converted.get(), written);
}

// Every byte that is not part of a valid UTF-8 sequence becomes U+FFFD; NULs
// stay, as IsValidUtf8 lets them.
std::string MadeValid(const std::string& bytes) {
  std::string shown;
  for (size_t at = 0;;) {
    const size_t nul = bytes.find('\0', at);
    const size_t run = (nul == std::string::npos ? bytes.size() : nul) - at;
    GCharOwner valid(g_utf8_make_valid(bytes.data() + at, run), g_free);
    shown += valid.get();
    if (nul == std::string::npos) return shown;
    shown += '\0';
    at = nul + 1;
  }
}

}  // namespace

std::string DisplayText(const std::string& bytes) {
  if (IsValidUtf8(bytes)) return bytes;
  if (std::optional<std::string> converted = FromGb18030(bytes)) return *converted;
  return MadeValid(bytes);
}

}  // namespace vidrelle
