/*
 * Follows a page's loads through the engine's signals and resumes a waiting coroutine once none
 * has been running for a while. A start puts the resource into in_flight_ with a reference, and an
 * end takes it out; both call Changed, which lets the suspended QuietWait stop or restart its
 * quiet timer. Whichever of its two timers fires first settles the result. The browser's view must
 * outlive the NetworkActivity, whose destructor disconnects from it.
 */
#include "browser/network_activity_gtk.h"

#include <algorithm>
#include <utility>

namespace vidrelle::browser {

// One timeout armed whenever the last request in flight ends, for the quiet
// time, and one for the time limit.
class NetworkActivity::QuietWait {
 public:
  QuietWait(NetworkActivity& activity, int quiet_ms, int time_limit_ms)
      : activity_(activity), quiet_ms_(std::max(quiet_ms, 0)), time_limit_ms_(time_limit_ms) {}
  // Also runs when the coroutine is destroyed while suspended; a timer or wait_ left behind would
  // then point to freed memory.
  ~QuietWait() {
    RemoveSources();
    if (activity_.wait_ == this) activity_.wait_ = nullptr;
  }
  QuietWait(const QuietWait&) = delete;
  QuietWait& operator=(const QuietWait&) = delete;

  // Without a positive time limit the wait does not suspend and gives false, even when nothing is
  // in flight.
  bool await_ready() const { return time_limit_ms_ <= 0; }
  void await_suspend(std::coroutine_handle<> waiter) {
    waiter_ = waiter;
    activity_.wait_ = this;
    limit_source_ = g_timeout_add(guint(time_limit_ms_), OnLimit, this);
    Changed();
  }
  bool await_resume() const { return quiet_; }

  // With a quiet time of 500 ms, a request ending at 1000 sets the timer for 1500; one starting at
  // 1200 removes it, and its end at 1400 sets it for 1900.
  void Changed() {
    if (quiet_source_) g_source_remove(std::exchange(quiet_source_, 0));
    if (activity_.in_flight_.empty())
      quiet_source_ = g_timeout_add(guint(quiet_ms_), OnQuiet, this);
  }

 private:
  static gboolean OnQuiet(gpointer data) {
    static_cast<QuietWait*>(data)->Finish(true);
    return G_SOURCE_REMOVE;
  }
  static gboolean OnLimit(gpointer data) {
    static_cast<QuietWait*>(data)->Finish(false);
    return G_SOURCE_REMOVE;
  }
  // Called from one of the sources, which is removed with the other.
  void Finish(bool quiet) {
    quiet_ = quiet;
    RemoveSources();
    activity_.wait_ = nullptr;
    // Comes last, because the resumed coroutine destroys this object: the timers and wait_ must be
    // cleared before, and no member may be touched after.
    std::exchange(waiter_, {}).resume();
  }
  void RemoveSources() {
    for (guint* source : {&quiet_source_, &limit_source_}) {
      if (*source) g_source_remove(std::exchange(*source, 0));
    }
  }

  NetworkActivity& activity_;
  int quiet_ms_;
  int time_limit_ms_;
  std::coroutine_handle<> waiter_;
  guint quiet_source_ = 0;
  guint limit_source_ = 0;
  bool quiet_ = false;
};

NetworkActivity::NetworkActivity(WebKitBrowser& browser) : view_(browser.web_view()) {
  started_ = g_signal_connect(view_, "resource-load-started", G_CALLBACK(OnStarted), this);
}

NetworkActivity::~NetworkActivity() {
  Reset();
  g_signal_handler_disconnect(view_, started_);
}

void NetworkActivity::Reset() {
  for (const auto& [resource, handlers] : in_flight_) {
    g_signal_handler_disconnect(resource, handlers.first);
    g_signal_handler_disconnect(resource, handlers.second);
    g_object_unref(resource);
  }
  in_flight_.clear();
  Changed();
}

void NetworkActivity::Changed() {
  if (wait_) wait_->Changed();
}

void NetworkActivity::OnStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                gpointer data) {
  auto* self = static_cast<NetworkActivity*>(data);
  if (self->in_flight_.count(resource)) return;
  self->in_flight_[resource] = {
      g_signal_connect(resource, "finished", G_CALLBACK(OnFinished), self),
      g_signal_connect(resource, "failed", G_CALLBACK(OnFailed), self)};
  g_object_ref(resource);
  self->Changed();
}

void NetworkActivity::OnFinished(WebKitWebResource* resource, gpointer self) {
  static_cast<NetworkActivity*>(self)->Ended(resource);
}

void NetworkActivity::OnFailed(WebKitWebResource* resource, GError*, gpointer self) {
  static_cast<NetworkActivity*>(self)->Ended(resource);
}

void NetworkActivity::Ended(WebKitWebResource* resource) {
  const auto found = in_flight_.find(resource);
  if (found == in_flight_.end()) return;
  // The engine emits "finished" after "failed" too, so both handlers go at the first of them.
  g_signal_handler_disconnect(resource, found->second.first);
  g_signal_handler_disconnect(resource, found->second.second);
  in_flight_.erase(found);
  g_object_unref(resource);
  Changed();
}

Task<bool> NetworkActivity::WaitUntilQuiet(int quiet_ms, int time_limit_ms) {
  co_return co_await QuietWait(*this, quiet_ms, time_limit_ms);
}

}  // namespace vidrelle::browser
