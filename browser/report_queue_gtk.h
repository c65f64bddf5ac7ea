// The browser's reports to its owner: what the history allows, and whether the
// page answers. Each is handed over from an idle callback of its own, never
// inside the engine's signal, so that a handler may call the browser.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "browser/browser.h"

namespace vidrelle::browser {

class ReportQueue : public std::enable_shared_from_this<ReportQueue> {
 public:
  // Reports go to `owner`'s handlers. `answering` tells whether the page
  // answers now: an answering report the page has outrun is not made.
  ReportQueue(Browser& owner, std::function<bool()> answering);
  ~ReportQueue();
  ReportQueue(const ReportQueue&) = delete;
  ReportQueue& operator=(const ReportQueue&) = delete;

  // Queues a report of what the history allows, replacing one still queued.
  void HistoryAllows(HistoryState state);
  // Queues a report of the load under way, replacing one still queued.
  void Loading(LoadState state);
  // Queues a report for OnPageAnswering, replacing one still queued.
  void PageAnswering(bool answering);
  // Queues a report for OnDownloadRefused, replacing one still queued: a page
  // that asks for many downloads at once is told of once.
  void DownloadRefused(const std::string& address);
  // Drops the queued reports and makes no more: the owner is going.
  void Close();

 private:
  struct Report {
    enum class Kind { History, Answering, Loading, Download };
    Kind kind;
    HistoryState history;      // for History
    bool answering;            // for Answering
    LoadState load;            // for Loading
    std::string address = {};  // for Download
  };

  void ScheduleDelivery();
  static gboolean DeliverOne(gpointer data);

  // Queues `report`, replacing one of its kind still queued.
  void Queue(const Report& report);

  Browser* owner_;
  std::function<bool()> answering_;
  std::deque<Report> pending_;
  guint delivery_source_ = 0;
};

}  // namespace vidrelle::browser
