// The browser's reports to its owner: what the history allows, and whether the
// page answers. Each is handed over from an idle callback of its own, never
// inside a wait, so that a handler may call the browser or run a loop of its own.
#pragma once

#include <glib.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "browser/browser.h"

namespace vidrelle::browser {

class ReportQueue : public std::enable_shared_from_this<ReportQueue> {
 public:
  // Reports go to `owner`'s handlers. `answering` tells whether the page answers
  // now: an answering report the page has outrun is not made.
  ReportQueue(Browser& owner, std::function<bool()> answering);
  ~ReportQueue();
  ReportQueue(const ReportQueue&) = delete;
  ReportQueue& operator=(const ReportQueue&) = delete;

  // Queues a report for each of going back and forward that became possible or
  // impossible since the last.
  void HistoryAllows(bool back, bool forward);
  // Queues a report for OnPageAnswering, replacing one still queued.
  void PageAnswering(bool answering);
  // Queues a report for OnDownloadRefused, replacing one still queued: a page
  // that asks for many downloads at once is told of once.
  void DownloadRefused(const std::string& address);
  // Drops the queued reports and makes no more: the owner is going.
  void Close();

 private:
  struct Report {
    enum class Kind { Command, Answering, Download };
    Kind kind;
    int32_t command;           // for Command: kCommandNavigateBack or kCommandNavigateForward
    bool value;                // the command's enable, or the page's answering
    std::string address = {};  // for Download
  };

  void ScheduleDelivery();
  static gboolean DeliverOne(gpointer data);

  Browser* owner_;
  std::function<bool()> answering_;
  bool back_ = false;
  bool forward_ = false;
  std::deque<Report> pending_;
  guint delivery_source_ = 0;
};

}  // namespace vidrelle::browser
