// Owners for the C and GObject types the browser layer handles, so that every
// reference and every allocation is given back on each path, throws included.
#pragma once

#include <cairo.h>
#include <glib-object.h>
#include <jsc/jsc.h>

#include <memory>
#include <string>

#include "browser/browser.h"

namespace vidrelle::browser {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
// Holds one reference to a GObject (JSCValue, GAsyncResult, the web view ...).
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to `object`.
template <typename T>
GObjectPtr<T> RefObject(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// Takes ownership of a newly made object whose reference may still be floating.
template <typename T>
GObjectPtr<T> RefSinkObject(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
}

using JSValuePtr = GObjectPtr<JSCValue>;

// A deleter that gives an object back through `Free`.
template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

using ErrorPtr = std::unique_ptr<GError, FreeWith<g_error_free>>;
using GCharPtr = std::unique_ptr<char, FreeWith<g_free>>;
using GStrvPtr = std::unique_ptr<char*, FreeWith<g_strfreev>>;
using VariantPtr = std::unique_ptr<GVariant, FreeWith<g_variant_unref>>;
using BytesPtr = std::unique_ptr<GBytes, FreeWith<g_bytes_unref>>;
using UriPtr = std::unique_ptr<GUri, FreeWith<g_uri_unref>>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, FreeWith<cairo_surface_destroy>>;
using CairoPtr = std::unique_ptr<cairo_t, FreeWith<cairo_destroy>>;

// The `GError**` out-parameter of a GLib call, freed with the owner.
class ErrorOut {
 public:
  ErrorOut() = default;
  ErrorOut(const ErrorOut&) = delete;
  ErrorOut& operator=(const ErrorOut&) = delete;

  operator GError**() { return &error_; }
  ~ErrorOut() {
    if (error_) g_error_free(error_);
  }

  // The error's message trimmed as BrowserError texts are, or `fallback` when
  // there is no message.
  std::string Text(const char* fallback) const {
    return TrimErrorText(error_ && error_->message && *error_->message ? error_->message
                                                                       : fallback);
  }

 private:
  GError* error_ = nullptr;
};

}  // namespace vidrelle::browser
