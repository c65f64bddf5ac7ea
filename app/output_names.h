// Where a command-line run writes its pictures, and the list of addresses it
// takes them from.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "app/capture_request.h"

namespace vidrelle {

// `pattern` with every "{n}" replaced by `number`, "{name}" by the address's
// SafeFileName, "{width}" by the width and "{k}" by `part` (the selector's
// number), in one pass.
std::string OutputPath(const std::string& pattern, int number, const std::string& address,
                       int width, int part = 1);

// A file name made from an address, the same for the same address: no '/',
// no control character, not starting with '.', never empty, at most
// kMaxSafeNameBytes bytes (a longer one ends in a hash of the whole address).
inline constexpr size_t kMaxSafeNameBytes = 100;
std::string SafeFileName(const std::string& address);

// The addresses of a list, one a line, without the blanks around them; blank
// lines and lines starting with '#' are skipped.
std::vector<std::string> ReadAddressList(std::istream& in);

// Adds the addresses of the request's input file to it and checks them all
// with the output name, before anything loads. Returns the error text, or "".
std::string CompleteAddresses(CaptureRequest& request);

// Checks what needs the whole list: each address, and that no two pictures
// would go to the same file. Returns the error text, or "".
std::string CheckAddresses(const CaptureRequest& request);

// The address a run loads for `given`: a file's when it names a file that
// exists, relative to `folder` ("page.html", "./page.html", "../page.html") or
// below `home` ("~/page.html"); else as a browser's address bar completes it.
std::string AddressToLoad(const std::string& given, const std::string& folder,
                          const std::string& home);
// The same from this process's working folder and home.
std::string AddressToLoad(const std::string& given);

// Makes the folders of the picture `path` that are missing, as mkdir -p does,
// and checks that a picture can be written there; why not, or "".
std::string PrepareOutputFolder(const std::string& path);

}  // namespace vidrelle
