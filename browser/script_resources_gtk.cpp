#include "browser/script_resources_gtk.h"

#include <gio/gio.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "browser/glib_owners.h"

extern "C" {
#include "browser_resources.h"  // generated from browser/resources/browser.gresource.xml
}

namespace vidrelle::browser {
namespace {

constexpr char kResourceFolder[] = "/vidrelle/browser/";

// Defines locatedError, which every call's catch clause uses.
constexpr char kErrorsScript[] = "script-errors.js";

std::string ResourceAddress(const char* name) {
  return std::string("resource://") + kResourceFolder + name;
}

}  // namespace

std::string ResourceText(const char* name) {
  const std::string path = std::string(kResourceFolder) + name;
  ErrorOut error;
  BytesPtr bytes(g_resource_lookup_data(vidrelle_browser_get_resource(), path.c_str(),
                                        G_RESOURCE_LOOKUP_FLAGS_NONE, error));
  if (!bytes) throw std::logic_error("The program has no resource " + path);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data, size);
}

ScriptCall::ScriptCall(std::initializer_list<const char*> files, const char* call)
    : source_uri_(ResourceAddress(*files.begin())) {
  std::vector<const char*> parts(files);
  parts.push_back(kErrorsScript);
  // Where each file starts in the body, for locatedError.
  std::string starts;
  int line = 1;
  for (const char* name : parts) {
    std::string text = ResourceText(name);
    if (text.empty() || text.back() != '\n') text += '\n';
    if (!starts.empty()) starts += ", ";
    starts += "['" + ResourceAddress(name) + "', " + std::to_string(line) + "]";
    line += int(std::count(text.begin(), text.end(), '\n'));
    body_ += text;
  }
  body_ += std::string("try {\n  ") + call + "\n} catch (error) {\n  throw locatedError(error, '" +
           source_uri_ + "', [" + starts + "], " + std::to_string(line) + ");\n}\n";
}

}  // namespace vidrelle::browser
