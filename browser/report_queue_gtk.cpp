/*
 * Holds at most one pending report of each kind and passes them to the owner one by one from GLib
 * idle callbacks. The public methods build a report and go through Queue, which schedules
 * DeliverOne; that takes the front report and schedules the next. Close cuts the link to the
 * owner, after which nothing is queued or delivered.
 */
#include "browser/report_queue_gtk.h"

#include <algorithm>
#include <utility>

namespace vidrelle::browser {

ReportQueue::ReportQueue(Browser& owner, std::function<bool()> answering)
    : owner_(&owner), answering_(std::move(answering)) {}

ReportQueue::~ReportQueue() { Close(); }

void ReportQueue::Queue(const Report& report) {
  if (!owner_) return;
  // A replaced report loses its place: with History and Loading pending, a new History leaves
  // Loading first and History last.
  auto queued = std::find_if(pending_.begin(), pending_.end(),
                             [&](const Report& other) { return other.kind == report.kind; });
  if (queued != pending_.end()) pending_.erase(queued);
  pending_.push_back(report);
  ScheduleDelivery();
}

void ReportQueue::HistoryAllows(HistoryState state) {
  Queue({Report::Kind::History, state, false, {}});
}

void ReportQueue::Loading(LoadState state) { Queue({Report::Kind::Loading, {}, false, state}); }

void ReportQueue::PageAnswering(bool answering) {
  Queue({Report::Kind::Answering, {}, answering, {}});
}

void ReportQueue::DownloadRefused(const std::string& address) {
  Queue({Report::Kind::Download, {}, false, {}, address});
}

void ReportQueue::Close() {
  owner_ = nullptr;
  // The source holds a bare pointer to this queue, so it must not outlive it.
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
  // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first; otherwise
  // ScheduleDelivery would add none and Close would remove a stale id.
  queue->delivery_source_ = 0;
  if (queue->pending_.empty() || !queue->owner_) return G_SOURCE_REMOVE;
  // A handler may release the last other owner of the queue. This requires the queue to be held by
  // a shared_ptr.
  auto keep = queue->shared_from_this();
  const Report report = queue->pending_.front();
  queue->pending_.pop_front();
  // The rest go out in a source of their own, one report to a handler at a time.
  queue->ScheduleDelivery();
  if (report.kind == Report::Kind::Download) {
    // The handler is copied because it may replace the owner's member, or end the owner, while it
    // runs.
    std::function<void(const std::string&)> handler = queue->owner_->OnDownloadRefused;
    if (handler) handler(report.address);
  } else if (report.kind == Report::Kind::Answering) {
    std::function<void(bool)> handler = queue->owner_->OnPageAnswering;
    if (handler && report.answering == queue->answering_()) handler(report.answering);
  } else if (report.kind == Report::Kind::Loading) {
    queue->owner_->ReportLoading(report.load);
  } else {
    queue->owner_->ReportHistory(report.history);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace vidrelle::browser
