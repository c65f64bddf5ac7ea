// The program's own pages and the one web context every view shares.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace vidrelle::browser {

// One context for every view. Cookies, logins and site storage are kept, as a
// browser keeps them, in the program's own site data and cache folders, and
// nowhere else; in memory only when those cannot be made. It lives as long as
// the process, and refuses every download.
WebKitWebContext* AppWebContext();

// A context whose cookies and site storage live in memory only, for a run that
// must leave the program's own site data alone; it serves the same pages and
// refuses downloads too. It lives as long as the process.
WebKitWebContext* PrivateWebContext();

// Serves "vidrelle://home/<name>" from files directly in `folder`, in every
// context; a later call changes the folder.
void ServeAppPages(const std::string& folder);

// The content type sent for a file of the program's pages, by its extension in
// any case; "application/octet-stream" for the rest.
const char* MimeTypeOf(const std::string& name);

}  // namespace vidrelle::browser
