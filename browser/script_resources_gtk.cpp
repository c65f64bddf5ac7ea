#include "browser/script_resources_gtk.h"

#include <gio/gio.h>

#include <stdexcept>

#include "browser/glib_owners.h"

extern "C" {
#include "browser_resources.h"  // generated from browser/resources/browser.gresource.xml
}

namespace vidrelle::browser {
namespace {

constexpr char kResourceFolder[] = "/vidrelle/browser/";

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
  for (const char* name : files) {
    std::string text = ResourceText(name);
    if (text.empty() || text.back() != '\n') text += '\n';
    body_ += text;
  }
  body_ += call;
  body_ += '\n';
}

}  // namespace vidrelle::browser
