// The scroll position of the page's scrolling element, as last read.
#pragma once

#include <glib.h>
#include <jsc/jsc.h>

namespace vidrelle::browser {

// scrollTop and scrollLeft from one round trip (NaN where not a number), with
// the capture box's scrollTop where one is read (0 where none is), served
// until it is forgotten at the next wait or expires once the main loop runs:
// before either, neither we nor the user can have scrolled the page, and a
// scroll of its own would be seen no sooner.
class ScrollPositionCache {
 public:
  ScrollPositionCache() = default;
  ~ScrollPositionCache() { Forget(); }
  ScrollPositionCache(const ScrollPositionCache&) = delete;
  ScrollPositionCache& operator=(const ScrollPositionCache&) = delete;

  bool has_position() const { return has_position_; }
  double top() const { return top_; }
  double left() const { return left_; }
  double box_top() const { return box_top_; }

  // Takes [scrollTop, scrollLeft, box scrollTop] from a script's value;
  // anything else keeps nothing.
  void Keep(JSCValue* pair);
  void Forget();

 private:
  static gboolean Expire(gpointer data);

  bool has_position_ = false;
  double top_ = 0;
  double left_ = 0;
  double box_top_ = 0;
  guint expiry_ = 0;
};

}  // namespace vidrelle::browser
