#include "browser/report_queue_gtk.h"

#include <algorithm>
#include <utility>

#include "browser/engine_wait_gtk.h"

namespace vidrelle::browser {

ReportQueue::ReportQueue(Browser& owner, std::function<bool()> answering)
    : owner_(&owner), answering_(std::move(answering)) {}

ReportQueue::~ReportQueue() { Close(); }

void ReportQueue::HistoryAllows(bool back, bool forward) {
  if (!owner_) return;
  if (back != back_) {
    back_ = back;
    pending_.push_back({Report::Kind::Command, kCommandNavigateBack, back});
  }
  if (forward != forward_) {
    forward_ = forward;
    pending_.push_back({Report::Kind::Command, kCommandNavigateForward, forward});
  }
  ScheduleDelivery();
}

void ReportQueue::PageAnswering(bool answering) {
  if (!owner_) return;
  auto queued = std::find_if(pending_.begin(), pending_.end(), [](const Report& report) {
    return report.kind == Report::Kind::Answering;
  });
  if (queued != pending_.end()) pending_.erase(queued);
  pending_.push_back({Report::Kind::Answering, 0, answering});
  ScheduleDelivery();
}

void ReportQueue::DownloadRefused(const std::string& address) {
  if (!owner_) return;
  auto queued = std::find_if(pending_.begin(), pending_.end(), [](const Report& report) {
    return report.kind == Report::Kind::Download;
  });
  if (queued != pending_.end()) pending_.erase(queued);
  pending_.push_back({Report::Kind::Download, 0, false, address});
  ScheduleDelivery();
}

void ReportQueue::Close() {
  owner_ = nullptr;
  if (delivery_source_ != 0) g_source_remove(delivery_source_);
  delivery_source_ = 0;
  pending_.clear();
}

void ReportQueue::ScheduleDelivery() {
  if (pending_.empty() || delivery_source_ != 0 || !owner_) return;
  delivery_source_ = g_idle_add(DeliverOne, this);
}

gboolean ReportQueue::DeliverOne(gpointer data) {
  auto* queue = static_cast<ReportQueue*>(data);
  queue->delivery_source_ = 0;
  if (IsInsideWait()) {
    RunAfterWaits([weak = queue->weak_from_this()] {
      if (auto alive = weak.lock()) alive->ScheduleDelivery();
    });
    return G_SOURCE_REMOVE;
  }
  if (queue->pending_.empty() || !queue->owner_) return G_SOURCE_REMOVE;
  auto keep = queue->shared_from_this();
  const Report report = queue->pending_.front();
  queue->pending_.pop_front();
  // The rest go out in a source of their own: a handler that runs a loop of its
  // own (a question to the user) must still hear of what happens meanwhile.
  queue->ScheduleDelivery();
  if (report.kind == Report::Kind::Download) {
    std::function<void(const std::string&)> handler = queue->owner_->OnDownloadRefused;
    if (handler) handler(report.address);
  } else if (report.kind == Report::Kind::Answering) {
    std::function<void(bool)> handler = queue->owner_->OnPageAnswering;
    if (handler && report.value == queue->answering_()) handler(report.value);
  } else {
    std::function<void(int32_t, bool)> handler = queue->owner_->OnCommandStateChange;
    if (handler) handler(report.command, report.value);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace vidrelle::browser
