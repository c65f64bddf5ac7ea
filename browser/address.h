// FileUri is not g_filename_to_uri: that escapes ';', which browsers leave as it is in a path.
// Completion of what the user types as an address, the way a browser's address
// bar does it. Free of GTK so it can be tested without a display.
#pragma once

#include <string>

namespace vidrelle::browser {

// True when `address` starts with a URI scheme ("http:", "about:", "file:").
// "localhost:8080/x" has none: a digit after the colon means a port.
bool HasScheme(const std::string& address);

// Returns the URI to load for `address`: surrounding blanks removed; an address
// with a scheme as it is; an absolute path as a file: URI; anything else with
// "https://" in front. An empty address stays empty.
std::string CompleteAddress(const std::string& address);

// file: URI of an absolute path, each byte outside RFC 3986 path characters
// percent-encoded ("/tmp/a b.html" -> "file:///tmp/a%20b.html").
std::string FileUri(const std::string& absolute_path);

}  // namespace vidrelle::browser
