/*
 * Turns GLib callbacks, timeouts and signals into waits a coroutine can suspend on. When a frame
 * awaits a PendingReplies, Begin starts the limit and the requests; the last answer, the limit or
 * End then settles the outcome in Finish, and Resume continues the frame. Wakeup does the same for
 * a condition that signal handlers report on. Sources carry raw pointers, so the destructors
 * remove those still set, and an id of 0 means there is nothing to remove. Nothing is locked:
 * callbacks and callers must share the main loop's thread.
 */
#include "browser/engine_replies_gtk.h"

#include <utility>

namespace vidrelle::browser {

// Held by pointer in timers_, so the address given to GLib stays valid when the vector grows.
struct PendingReplies::Timer {
  PendingReplies* owner;
  std::function<void()> check;
  guint source = 0;
};

namespace {

// A request's callback data: the wait, and where the answer goes.
struct ReplySlot {
  std::shared_ptr<PendingReplies> wait;
  size_t index;
};

}  // namespace

PendingReplies::PendingReplies(std::vector<StartRequest> starts, int time_limit_ms)
    : starts_(std::move(starts)), time_limit_ms_(time_limit_ms) {}

PendingReplies::~PendingReplies() { RemoveSources(); }

void PendingReplies::Begin(std::coroutine_handle<> waiter) {
  waiter_ = waiter;
  cancellable_.reset(g_cancellable_new());
  results_.resize(starts_.size());
  unanswered_ = starts_.size();
  limit_source_ = g_timeout_add(
      guint(std::max(time_limit_ms_, 0)),
      [](gpointer self) {
        auto* wait = static_cast<PendingReplies*>(self);
        // Cleared before Finish, which resumes the task at once: the wait may be freed by the time
        // it returns.
        wait->limit_source_ = 0;
        wait->Finish(Outcome::TimedOut, false);
        return G_SOURCE_REMOVE;
      },
      this);
  // Callbacks of GIO's requests never run inside the call that starts them.
  for (size_t i = 0; i < starts_.size(); ++i) {
    // OnReply frees the slot, so a request must call back exactly once, even when cancelled.
    starts_[i](cancellable_.get(), OnReply, new ReplySlot{shared_from_this(), i});
  }
  starts_.clear();  // what they captured may not outlive the caller's frame
  // Without requests no callback would come, and the wait would last until its limit.
  if (unanswered_ == 0) Finish(Outcome::Answered, true);
}

void PendingReplies::OnReply(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ReplySlot> slot(static_cast<ReplySlot*>(data));
  PendingReplies& wait = *slot->wait;
  if (!wait.pending()) return;
  // Kept for the finish function, which the awaiter calls later. A failed request counts as
  // answered too, its error inside the result. The index keeps request order: answers arriving as
  // 2, 0, 1 still fill places 2, 0, 1 while unanswered_ goes from 3 to 0.
  wait.results_[slot->index] = RefObject(result);
  // Later: an answer that fails because the page's process ended comes just
  // before the engine tells of the end, which the awaiter must hear of first.
  if (--wait.unanswered_ == 0) wait.Finish(Outcome::Answered, true);
}

void PendingReplies::End(int reason) {
  // Once the last answer is in, the outcome is Answered although the task has yet to resume, so an
  // End in that gap is dropped. WaitForAll compares its interruption count to notice one there.
  if (!pending()) return;
  reason_ = reason;
  Finish(Outcome::Ended, true);
}

void PendingReplies::After(int ms, std::function<void()> check) {
  if (!pending()) return;
  auto timer = std::make_unique<Timer>(Timer{this, std::move(check)});
  timer->source = g_timeout_add(
      guint(std::max(ms, 0)),
      [](gpointer data) {
        auto* timer = static_cast<Timer*>(data);
        // The check may reach RemoveSources, which walks over this timer as well.
        timer->source = 0;
        // The check may end the wait, and the awaiter with it.
        auto keep = timer->owner->shared_from_this();
        if (keep->pending()) timer->check();
        return G_SOURCE_REMOVE;
      },
      timer.get());
  // A fired timer stays listed until the wait goes, so a check that ends the wait is not destroyed
  // while it runs.
  timers_.push_back(std::move(timer));
}

void PendingReplies::Finish(Outcome outcome, bool later) {
  if (!pending()) return;
  // Set before cancelling, which runs the cancellable's handlers at once: they must find the wait
  // no longer pending.
  outcome_ = outcome;
  // Must come before the idle source is added, as this removes resume_source_ too.
  RemoveSources();
  if (outcome != Outcome::Answered && cancellable_) g_cancellable_cancel(cancellable_.get());
  if (!later) {
    Resume();
    return;
  }
  resume_source_ = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) {
        auto* wait = static_cast<PendingReplies*>(self);
        wait->resume_source_ = 0;
        wait->Resume();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void PendingReplies::Resume() {
  // The task may let go of the wait as it goes on.
  auto keep = shared_from_this();
  // The handle is taken out first, so ~Awaiter, which may run inside resume(), sees a finished
  // wait and a second Resume does nothing.
  if (auto waiter = std::exchange(waiter_, {})) waiter.resume();
}

void PendingReplies::RemoveSources() {
  for (guint* source : {&limit_source_, &resume_source_}) {
    if (*source) g_source_remove(std::exchange(*source, 0));
  }
  for (const auto& timer : timers_) {
    if (timer->source) g_source_remove(std::exchange(timer->source, 0));
  }
}

PendingReplies::Awaiter::~Awaiter() {
  if (!wait_->waiter_) return;
  // The awaiting frame is destroyed while it waits.
  wait_->waiter_ = {};
  // The wait may be over with only its resume outstanding; then the outcome stays and just the
  // idle source is removed. Finish is not used, since nobody is left to resume.
  if (wait_->pending()) {
    wait_->outcome_ = Outcome::Ended;
    if (wait_->cancellable_) g_cancellable_cancel(wait_->cancellable_.get());
  }
  wait_->RemoveSources();
}

Pause::~Pause() {
  if (source_) g_source_remove(source_);
}

void Pause::await_suspend(std::coroutine_handle<> waiter) {
  waiter_ = waiter;
  source_ = g_timeout_add(
      guint(ms_),
      [](gpointer self) {
        auto* pause = static_cast<Pause*>(self);
        pause->source_ = 0;
        // The Pause lives in the awaiting frame and may be gone after this call.
        pause->waiter_.resume();
        return G_SOURCE_REMOVE;
      },
      this);
}

Task<std::vector<GObjectPtr<GAsyncResult>>> Replies(std::vector<StartRequest> starts,
                                                    int time_limit_ms) {
  auto wait = std::make_shared<PendingReplies>(std::move(starts), time_limit_ms);
  if (co_await PendingReplies::Awaiter(wait) != PendingReplies::Outcome::Answered) {
    // A caller that passes no requests gets an empty vector as well, so emptiness tells of a
    // time-out only when there were some.
    co_return std::vector<GObjectPtr<GAsyncResult>>{};
  }
  co_return wait->TakeResults();
}

Wakeup::~Wakeup() {
  // The task is not woken here: it goes on at its limit, or from an idle callback already set, and
  // gets false.
  if (waiting_) waiting_->wakeup_ = nullptr;
}

void Wakeup::Notify() {
  Awaiter* waiting = waiting_;
  // The condition runs inside the signal handler; only the resuming is put off. await_resume tests
  // it again, so a condition that lapses in between gives false before the limit.
  if (!waiting || waiting->resume_source_ || !waiting->condition_()) return;
  waiting->resume_source_ = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) {
        auto* awaiter = static_cast<Awaiter*>(self);
        awaiter->resume_source_ = 0;
        awaiter->Resume();
        return G_SOURCE_REMOVE;
      },
      waiting, nullptr);
}

void Wakeup::Awaiter::await_suspend(std::coroutine_handle<> waiter) {
  waiter_ = waiter;
  wakeup_->waiting_ = this;
  limit_source_ = g_timeout_add(
      guint(time_limit_ms_),
      [](gpointer self) {
        auto* awaiter = static_cast<Awaiter*>(self);
        awaiter->limit_source_ = 0;
        awaiter->Resume();
        return G_SOURCE_REMOVE;
      },
      this);
}

void Wakeup::Awaiter::Resume() {
  for (guint* source : {&limit_source_, &resume_source_}) {
    if (*source) g_source_remove(std::exchange(*source, 0));
  }
  // Another awaiter may have taken the place since; its registration must stay.
  if (wakeup_ && wakeup_->waiting_ == this) wakeup_->waiting_ = nullptr;
  if (auto waiter = std::exchange(waiter_, {})) waiter.resume();
}

Wakeup::Awaiter::~Awaiter() {
  for (guint* source : {&limit_source_, &resume_source_}) {
    if (*source) g_source_remove(std::exchange(*source, 0));
  }
  if (wakeup_ && wakeup_->waiting_ == this) wakeup_->waiting_ = nullptr;
}

}  // namespace vidrelle::browser
