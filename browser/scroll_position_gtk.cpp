/*
 * Keeps the last scroll numbers read from the page until Forget is called or a one-shot idle
 * source expires them. Keep stores and arms the source, and Forget disarms it.
 */
#include "browser/scroll_position_gtk.h"

#include <cmath>

#include "browser/glib_owners.h"

namespace vidrelle::browser {
namespace {

double NumberAt(JSCValue* array, unsigned index) {
  JSValuePtr item(jsc_value_object_get_property_at_index(array, index));
  return jsc_value_is_number(item.get()) ? jsc_value_to_double(item.get()) : NAN;
}

}  // namespace

void ScrollPositionCache::Keep(JSCValue* pair) {
  if (!jsc_value_is_array(pair)) return;
  top_ = NumberAt(pair, 0);
  left_ = NumberAt(pair, 1);
  JSValuePtr box(jsc_value_object_get_property_at_index(pair, 2));
  // [120, 0] gives a box_top_ of 0, while [120, 0, null] gives NaN: only an undefined third item
  // counts as absent.
  box_top_ = jsc_value_is_undefined(box.get()) ? 0 : NumberAt(pair, 2);
  has_position_ = true;
  // A later Keep does not postpone an expiry already set.
  if (expiry_ == 0) expiry_ = g_idle_add_full(G_PRIORITY_HIGH, Expire, this, nullptr);
}

void ScrollPositionCache::Forget() {
  has_position_ = false;
  if (expiry_ != 0) g_source_remove(expiry_);
  expiry_ = 0;
}

gboolean ScrollPositionCache::Expire(gpointer data) {
  auto* cache = static_cast<ScrollPositionCache*>(data);
  // GLib drops this source on return, so Forget must not find its id.
  cache->expiry_ = 0;
  cache->has_position_ = false;
  return G_SOURCE_REMOVE;
}

}  // namespace vidrelle::browser
