// Answers to the program's dialogs, given one by one from a test's script, or
// by the test later to a dialog it keeps open.
#pragma once

#include <coroutine>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/dialog_close.h"
#include "platform/picture_names.h"
#include "platform/task.h"

namespace vidrelle::testing {

// Each entry answers one save dialog: gets (file_name, filter_index) to
// change, returns true for OK.
using SaveScript = std::deque<std::function<bool(std::string&, int&)>>;

// Answers a save dialog with the script's next entry: Cancel when there is
// none; the choice on OK.
inline std::optional<PictureName> AnswerSaveDialog(SaveScript& script, PictureName start) {
  if (script.empty()) return std::nullopt;
  auto step = script.front();
  script.pop_front();
  if (!step(start.file_name, start.filter_index)) return std::nullopt;
  return start;
}

// A question the test keeps open: the task that asks waits until the test
// answers, or until the question is closed from outside (as `no`). Dropped
// while it waits, the task lets go of it.
class HeldQuestion {
 public:
  bool open() const { return bool(waiting_); }
  // Answers the open question; its task goes on at once.
  void Answer(bool yes) {
    answer_ = yes;
    std::exchange(waiting_, {}).resume();
  }

  Task<bool> Wait(DialogClose& close) {
    DialogCloseAttachment attached(&close, [this] { Answer(false); });
    co_return co_await Awaiter(*this);
  }

 private:
  struct Awaiter {
    explicit Awaiter(HeldQuestion& question) : held(question) {}
    HeldQuestion& held;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> task) noexcept { held.waiting_ = task; }
    bool await_resume() const noexcept { return held.answer_; }
    ~Awaiter() { held.waiting_ = {}; }
  };
  std::coroutine_handle<> waiting_;
  bool answer_ = false;
};

// Each entry answers one question at once: gets whether the question is still
// open (not closed from outside meanwhile), returns true for yes.
using AskScript = std::deque<std::function<bool(const std::function<bool()>& still_open)>>;

// Answers a question: by the script's next entry, or, with none left, by the
// test through `held` when given, else with `no`.
inline Task<bool> AnswerQuestion(AskScript& script, HeldQuestion* held, DialogClose& close) {
  if (script.empty()) {
    if (held) co_return co_await held->Wait(close);
    co_return false;
  }
  auto step = script.front();
  script.pop_front();
  bool closed = false;
  DialogCloseAttachment attached(&close, [&closed] { closed = true; });
  const bool yes = step([&closed] { return !closed; });
  co_return yes && !closed;
}

}  // namespace vidrelle::testing
