#include "browser/app_pages_gtk.h"

#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "browser/glib_owners.h"
#include "browser/languages.h"
#include "browser/view_policies_gtk.h"
#include "platform/ascii.h"
#include "platform/settings_dir.h"

namespace vidrelle::browser {
namespace {

constexpr char kAppScheme[] = "vidrelle";
constexpr char kAppHost[] = "home";

std::string g_app_folder;

void FailRequest(WebKitURISchemeRequest* request, const std::string& message) {
  ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// The file name a request asks for, or "" when it asks for anything but a plain name
// in the folder.
std::string RequestedName(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  UriPtr parsed(uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr);
  if (!parsed) return "";
  const char* host = g_uri_get_host(parsed.get());
  if (!host || g_ascii_strcasecmp(host, kAppHost) != 0) return "";
  std::string path = g_uri_get_path(parsed.get());
  if (path.empty() || path == "/") return "index.html";
  if (path[0] != '/') return "";
  // Escaped slashes or NULs would smuggle a path in.
  GCharPtr name(g_uri_unescape_string(path.c_str() + 1, "/\\"));
  if (!name) return "";
  std::string result = name.get();
  if (result.empty() || result == "." || result == ".." || result.find('/') != std::string::npos ||
      result.find('\\') != std::string::npos || result.find('\0') != std::string::npos) {
    return "";
  }
  return result;
}

// Only the program's own pages may load or read its pages: the view must be showing
// (or opening, by the address box, Home or About) one of them.
bool FromAnAppPage(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
  GCharPtr scheme(shown ? g_uri_parse_scheme(shown) : nullptr);
  return scheme && g_ascii_strcasecmp(scheme.get(), kAppScheme) == 0;
}

void ServeAppPage(WebKitURISchemeRequest* request, gpointer) {
  if (!FromAnAppPage(request)) {
    FailRequest(request, "Not allowed");
    return;
  }
  const std::string name = RequestedName(request);
  if (name.empty() || g_app_folder.empty()) {
    FailRequest(request, "Not found");
    return;
  }
  GCharPtr path(g_build_filename(g_app_folder.c_str(), name.c_str(), nullptr));
  if (!g_file_test(path.get(), G_FILE_TEST_IS_REGULAR)) {
    FailRequest(request, "Not found: " + name);
    return;
  }
  gchar* contents = nullptr;
  gsize length = 0;
  ErrorOut error;
  if (!g_file_get_contents(path.get(), &contents, &length, error)) {
    FailRequest(request, error.Text("Not found"));
    return;
  }
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(contents, length, g_free));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_content_type(response.get(), MimeTypeOf(name));
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void CancelDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
  WebKitURIRequest* request = webkit_download_get_request(download);
  ReportRefusedDownload(webkit_download_get_web_view(download),
                        request ? webkit_uri_request_get_uri(request) : nullptr);
}

WebKitWebContext* NewAppWebContext() {
  std::string data, cache;
  try {
    data = SiteDataFolder();
    cache = SiteCacheFolder();
  } catch (const std::system_error&) {
    // No folder of ours: the site data stays in memory, written nowhere else.
    return webkit_web_context_new_ephemeral();
  }
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  // Cookies are kept in memory unless given a file.
  const std::string cookies = data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return webkit_web_context_new_with_website_data_manager(manager.get());
}

// The program's pages, the refusal of downloads and the locale's languages, in `context`.
WebKitWebContext* ServingContext(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(CancelDownload), nullptr);
  // Left to itself the engine asks for the locale's names as they are: "C".
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); *name; ++name) names.push_back(*name);
  const std::vector<std::string> languages = PreferredLanguages(names);
  std::vector<const gchar*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
  webkit_web_context_register_uri_scheme(context, kAppScheme, ServeAppPage, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  // Pages of other schemes may neither show nor embed it; only the program opens it.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, kAppScheme);
  return context;
}

}  // namespace

WebKitWebContext* AppWebContext() {
  static WebKitWebContext* context = ServingContext(NewAppWebContext());
  return context;
}

WebKitWebContext* PrivateWebContext() {
  static WebKitWebContext* context = ServingContext(webkit_web_context_new_ephemeral());
  return context;
}

void ServeAppPages(const std::string& folder) { g_app_folder = folder; }

const char* MimeTypeOf(const std::string& name) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".ico", "image/x-icon"},
  };
  const std::string lower = AsciiLower(name);
  for (const auto& [extension, type] : kTypes) {
    size_t length = std::strlen(extension);
    if (lower.size() > length && lower.compare(lower.size() - length, length, extension) == 0) {
      return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace vidrelle::browser
