/*
 * Turns what the user typed into a URI to load. CompleteAddress trims the text, returns it when it
 * is empty or HasScheme accepts it, and otherwise picks between FileUri and an https prefix. The
 * character tests cover ASCII only and ignore the locale, so every byte of a UTF-8 letter in a
 * path gets escaped.
 */
#include "browser/address.h"

#include "platform/ascii.h"

namespace vidrelle::browser {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// RFC 3986 pchar without pct-encoded, plus '/' between segments.
bool IsPathChar(char c) {
  if (IsAlpha(c) || IsDigit(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':  // unreserved
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':  // sub-delims
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool HasScheme(const std::string& address) {
  if (address.empty() || !IsAlpha(address[0])) return false;
  size_t i = 1;
  while (i < address.size() && (IsAlpha(address[i]) || IsDigit(address[i]) || address[i] == '+' ||
                                address[i] == '-' || address[i] == '.')) {
    ++i;
  }
  if (i >= address.size() || address[i] != ':') return false;
  // "host:port/..." reads like a scheme but is a host name with a port.
  return !(i + 1 < address.size() && IsDigit(address[i + 1]));
}

std::string FileUri(const std::string& absolute_path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (char c : absolute_path) {
    // '%', '?' and '#' fail this test, so a file named "a%20b" becomes "a%2520b" and no name can
    // start a query or fragment.
    if (IsPathChar(c)) {
      uri += c;
    } else {
      // Where char is signed, byte 0xC3 would be negative and index outside kHex; unsigned, it
      // gives "%C3".
      unsigned char byte = static_cast<unsigned char>(c);
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    }
  }
  return uri;
}

std::string CompleteAddress(const std::string& address) {
  const std::string text = Trim(address, " \t\n\r\f\v");
  if (text.empty() || HasScheme(text)) return text;
  if (text[0] == '/') return FileUri(text);
  return "https://" + text;
}

}  // namespace vidrelle::browser
