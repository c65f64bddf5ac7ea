#include "browser/network_activity_gtk.h"

#include <algorithm>

#include "browser/engine_wait_gtk.h"

namespace vidrelle::browser {

namespace {

// How often the wait looks again at the time since the last request ended.
constexpr guint kLookMs = 50;

}  // namespace

NetworkActivity::NetworkActivity(WebKitBrowser& browser)
    : view_(browser.web_view()), last_change_(std::chrono::steady_clock::now()) {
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
  last_change_ = std::chrono::steady_clock::now();
}

void NetworkActivity::OnStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                gpointer data) {
  auto* self = static_cast<NetworkActivity*>(data);
  if (self->in_flight_.count(resource)) return;
  self->in_flight_[resource] = {
      g_signal_connect(resource, "finished", G_CALLBACK(OnFinished), self),
      g_signal_connect(resource, "failed", G_CALLBACK(OnFailed), self)};
  g_object_ref(resource);
  self->last_change_ = std::chrono::steady_clock::now();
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
  g_signal_handler_disconnect(resource, found->second.first);
  g_signal_handler_disconnect(resource, found->second.second);
  in_flight_.erase(found);
  last_change_ = std::chrono::steady_clock::now();
  g_object_unref(resource);
}

bool NetworkActivity::WaitUntilQuiet(int quiet_ms, int time_limit_ms) {
  const auto start = std::chrono::steady_clock::now();
  const auto quiet = [&] {
    const auto since = std::max(start, last_change_);
    return in_flight_.empty() &&
           std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(quiet_ms);
  };
  // Nothing else may wake the loop once the last request has ended.
  const guint look = g_timeout_add(
      kLookMs, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
  const bool went_quiet = RunLoopUntil(quiet, std::max(time_limit_ms, 0) + 1);
  g_source_remove(look);
  return went_quiet;
}

}  // namespace vidrelle::browser
