/*
 * Reads the files compiled into the program, lists the page scripts in evaluation order, and wraps
 * each call into them. The parts depend on one another: script-errors.js is sorted last, so a
 * world that has locatedError has the other scripts too. ScriptCall's body tests for that function
 * before anything else, and ScriptsMissing recognises the answer given when it is absent.
 */
#include "browser/script_resources_gtk.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "browser/glib_owners.h"

extern "C" {
#include "browser_resources.h"  // generated from browser/resources/browser.gresource.xml
}

namespace vidrelle::browser {
namespace {

constexpr char kResourceFolder[] = "/vidrelle/browser/";

// Defines locatedError, which every call's catch clause uses; evaluated last.
constexpr char kErrorsScript[] = "script-errors.js";

// What a call answers in a world without the page scripts. No page script
// gives it: the calls' strings are words of their own ('bad-selector').
constexpr char kMissingAnswer[] = "vidrelle:page-scripts-missing";

}  // namespace

// Throws std::logic_error for an unknown name. The text is copied by its size, so zero bytes in a
// file do not cut it short.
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

// The list is built on the first call and then shared; if building throws, the next call tries
// again.
const std::vector<PageScript>& PageScripts() {
  static const std::vector<PageScript> scripts = [] {
    std::vector<std::string> names;
    GStrvPtr children(g_resource_enumerate_children(
        vidrelle_browser_get_resource(), kResourceFolder, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    // A folder that cannot be listed gives null; the names then stay empty and the check below
    // throws.
    for (char** child = children.get(); child && *child; ++child) {
      if (std::string_view(*child).ends_with(".js")) names.emplace_back(*child);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      // False sorts before true, so a.js, script-errors.js and z.js become a.js, z.js,
      // script-errors.js.
      return std::pair(a == kErrorsScript, a) < std::pair(b == kErrorsScript, b);
    });
    if (names.empty() || names.back() != kErrorsScript)
      throw std::logic_error(std::string("The program has no page script ") + kErrorsScript);
    std::vector<PageScript> list;
    for (const std::string& name : names) {
      list.push_back(
          {std::string("resource://") + kResourceFolder + name, ResourceText(name.c_str())});
    }
    return list;
  }();
  return scripts;
}

// typeof gives 'undefined' for an undeclared name instead of throwing, so the test also works in
// an empty world. It stands before the try block because the catch clause itself needs
// locatedError.
ScriptCall::ScriptCall(const char* call)
    : body_(std::string("if (typeof locatedError !== 'function') return '") + kMissingAnswer +
            "';\ntry {\n  " + call + "\n} catch (error) {\n  throw locatedError(error);\n}\n") {}

bool ScriptCall::ScriptsMissing(JSCValue* value) {
  if (!jsc_value_is_string(value)) return false;
  GCharPtr text(jsc_value_to_string(value));
  return text && std::strcmp(text.get(), kMissingAnswer) == 0;
}

}  // namespace vidrelle::browser
