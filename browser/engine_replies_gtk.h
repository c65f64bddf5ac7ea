// Awaiting the engine's answers: requests started with one cancellable, ended
// by their callbacks, by one time-limit source, or by the browser (its page
// changed, its process ended). Nothing here runs the main loop: the awaiting
// task goes on from the callback that ends the wait.
#pragma once

#include <gio/gio.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

#include "browser/glib_owners.h"
#include "platform/task.h"

namespace vidrelle::browser {

// Starts an engine request with a cancellable, a callback and its data.
using StartRequest = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

// One wait for the answers to a group of requests. Shared by the awaiter, the
// requests' callbacks and whoever may end it early (a weak reference), so that
// whichever comes last finds it; an answer that comes after the end is dropped.
class PendingReplies : public std::enable_shared_from_this<PendingReplies> {
 public:
  enum class Outcome { Pending, Answered, TimedOut, Ended };

  // `time_limit_ms`: the wait ends TimedOut once it has passed.
  PendingReplies(std::vector<StartRequest> starts, int time_limit_ms);
  ~PendingReplies();
  PendingReplies(const PendingReplies&) = delete;
  PendingReplies& operator=(const PendingReplies&) = delete;

  // Ends the wait with Ended and `reason` (a value its awaiter understands), the
  // requests cancelled; the awaiting task goes on from an idle callback, never
  // inside the caller, which may be a signal handler of the engine's. Nothing
  // when the wait has ended already.
  void End(int reason);
  // Runs `check` once `ms` have passed, if the wait still lasts then.
  void After(int ms, std::function<void()> check);

  Outcome outcome() const { return outcome_; }
  int reason() const { return reason_; }
  bool pending() const { return outcome_ == Outcome::Pending; }
  // The answers in the order of the requests, once Answered.
  std::vector<GObjectPtr<GAsyncResult>> TakeResults() { return std::move(results_); }

  // co_await: starts the requests, and goes on once the wait has ended. A
  // frame destroyed while it waits lets go of the wait.
  class Awaiter {
   public:
    explicit Awaiter(std::shared_ptr<PendingReplies> wait) : wait_(std::move(wait)) {}
    ~Awaiter();
    Awaiter(const Awaiter&) = delete;
    Awaiter& operator=(const Awaiter&) = delete;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { wait_->Begin(waiter); }
    Outcome await_resume() const noexcept { return wait_->outcome_; }

   private:
    std::shared_ptr<PendingReplies> wait_;
  };

 private:
  struct Timer;
  void Begin(std::coroutine_handle<> waiter);
  static void OnReply(GObject*, GAsyncResult* result, gpointer data);
  // Ends the wait with `outcome` and lets the awaiting task go on, now or from
  // an idle callback.
  void Finish(Outcome outcome, bool later);
  void Resume();
  void RemoveSources();

  std::vector<StartRequest> starts_;
  int time_limit_ms_;
  GObjectPtr<GCancellable> cancellable_;
  std::vector<GObjectPtr<GAsyncResult>> results_;
  size_t unanswered_ = 0;
  std::coroutine_handle<> waiter_;
  Outcome outcome_ = Outcome::Pending;
  int reason_ = 0;
  guint limit_source_ = 0;
  guint resume_source_ = 0;
  std::vector<std::unique_ptr<Timer>> timers_;
};

// co_await Pause(ms): goes on after `ms` from a timeout source, removed when
// the awaiting frame is destroyed first.
class Pause {
 public:
  explicit Pause(int ms) : ms_(ms) {}
  ~Pause();
  Pause(const Pause&) = delete;
  Pause& operator=(const Pause&) = delete;

  bool await_ready() const noexcept { return ms_ <= 0; }
  void await_suspend(std::coroutine_handle<> waiter);
  void await_resume() const noexcept {}

 private:
  int ms_;
  guint source_ = 0;
  std::coroutine_handle<> waiter_;
};

// Starts the requests and goes on once all have answered, with the answers in
// their order; none when `time_limit_ms` passes first (the requests are then
// cancelled). For requests that need no page: the engine's cookies.
Task<std::vector<GObjectPtr<GAsyncResult>>> Replies(std::vector<StartRequest> starts,
                                                    int time_limit_ms);

// What a task waits for that a signal of the engine or the toolkit tells: a
// load ended, a view laid out. The signals' handlers call Notify; the task
// goes on once its condition holds, from an idle callback rather than inside
// the signal, or once the time limit has passed. One waiting task at a time.
class Wakeup {
 public:
  Wakeup() = default;
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // Something the condition looks at has changed.
  void Notify();

  // co_await wakeup.Until(condition, ms): true once `condition` holds, false
  // when `ms` pass first. The condition is tested at once and at each Notify.
  class Awaiter {
   public:
    Awaiter(Wakeup& wakeup, std::function<bool()> condition, int time_limit_ms)
        : wakeup_(&wakeup), condition_(std::move(condition)), time_limit_ms_(time_limit_ms) {}
    ~Awaiter();
    Awaiter(const Awaiter&) = delete;
    Awaiter& operator=(const Awaiter&) = delete;
    bool await_ready() const { return condition_() || time_limit_ms_ <= 0; }
    void await_suspend(std::coroutine_handle<> waiter);
    // A wakeup gone meanwhile leaves the condition untested: not met.
    bool await_resume() const { return wakeup_ && condition_(); }

   private:
    friend class Wakeup;
    void Resume();
    Wakeup* wakeup_;
    std::function<bool()> condition_;
    int time_limit_ms_;
    std::coroutine_handle<> waiter_;
    guint limit_source_ = 0;
    guint resume_source_ = 0;
  };
  Awaiter Until(std::function<bool()> condition, int time_limit_ms) {
    return Awaiter(*this, std::move(condition), time_limit_ms);
  }

 private:
  Awaiter* waiting_ = nullptr;
};

}  // namespace vidrelle::browser
