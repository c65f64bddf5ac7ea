// A unit of work that may wait for answers without holding the main loop: a
// C++20 coroutine that its caller awaits (`co_await task`), or that an owner
// starts and is told of when it ends. It starts when first awaited or
// started, runs until it waits for something, and goes on from the callback
// that answers; so code that waits still reads top to bottom.
//
// A task that finishes without waiting hands its result straight back to its
// caller, which goes on without suspending: long loops of answers that come
// at once (a scripted browser) grow no stack.
//
// Destroying a task that waits destroys its frame: whatever it waits on must
// let go of it then (the engine's replies do, see browser/engine_replies_gtk.h).
//
// GCC 12 miscompiles coroutines in two ways we avoid:
// - a co_await inside an if's or a loop's condition (the program dies with
//   SIGILL there): a result is awaited into a variable first, and the
//   condition tests the variable;
// - a braced temporary of an aggregate whose members need destroying (a
//   struct with a string; `{}` for a defaulted argument), made inside a
//   co_await's expression as a coroutine's argument or as the awaiter, is
//   destroyed twice: it is made a variable first, or the class gets a
//   constructor.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vidrelle {

template <typename T = void>
class Task;

namespace task_detail {

enum class State { NotStarted, Running, Awaited, Done };

struct PromiseBase {
  std::coroutine_handle<> continuation;  // the awaiting task, while Awaited
  std::function<void()> on_done;         // for a task started by Start
  std::exception_ptr error;
  State state = State::NotStarted;

  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) noexcept {
      PromiseBase& promise = handle.promise();
      const State was = promise.state;
      promise.state = State::Done;
      if (was == State::Awaited) return promise.continuation;
      // May destroy the task, and this frame with it: nothing touches it after.
      if (promise.on_done) std::exchange(promise.on_done, nullptr)();
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <typename U>
  void return_value(U&& result) {
    value.emplace(std::forward<U>(result));
  }
  T Take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void Take() {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace task_detail

template <typename T>
class [[nodiscard]] Task {
 public:
  using promise_type = task_detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle handle) : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Task() { Reset(); }

  bool done() const { return handle_ && handle_.promise().state == task_detail::State::Done; }

  // Runs the task without a task to await it; `on_done` runs once it has
  // ended, and may destroy the task. The owner keeps the task meanwhile.
  void Start(std::function<void()> on_done = {}) {
    promise_type& promise = handle_.promise();
    promise.on_done = std::move(on_done);
    promise.state = task_detail::State::Running;
    handle_.resume();
  }

  // The result of a task that has ended: its value, or its exception raised.
  T Result() { return handle_.promise().Take(); }

  // Drops the task; one that waits stops waiting.
  void Reset() {
    if (handle_) std::exchange(handle_, {}).destroy();
  }

  auto operator co_await() && noexcept { return Awaiter{handle_}; }
  auto operator co_await() & noexcept { return Awaiter{handle_}; }

 private:
  struct Awaiter {
    Handle handle;
    bool await_ready() const noexcept { return handle.promise().state == task_detail::State::Done; }
    // Runs the task at once; false (the caller goes on) when it ended meanwhile.
    bool await_suspend(std::coroutine_handle<> caller) noexcept {
      promise_type& promise = handle.promise();
      promise.continuation = caller;
      promise.state = task_detail::State::Running;
      handle.resume();
      if (promise.state == task_detail::State::Done) return false;
      promise.state = task_detail::State::Awaited;
      return true;
    }
    T await_resume() { return handle.promise().Take(); }
  };

  Handle handle_;
};

namespace task_detail {

template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

}  // namespace task_detail

// A task that has its value already, for implementations that answer at once.
template <typename T>
Task<std::decay_t<T>> Ready(T value) {
  co_return std::move(value);
}
inline Task<void> Ready() { co_return; }

// co_await AllOf(tasks): runs the tasks side by side and goes on once every
// one has ended; then the first failure among them, in their order, is raised.
class AllOf {
 public:
  explicit AllOf(std::vector<Task<void>>& tasks) : tasks_(tasks) {}

  bool await_ready() const noexcept { return tasks_.empty(); }
  // False (the caller goes on) when every task ended as it started.
  bool await_suspend(std::coroutine_handle<> waiter) {
    waiter_ = waiter;
    running_ = tasks_.size() + 1;  // the one for starting them keeps a late end from resuming
    for (Task<void>& task : tasks_) task.Start([this] { Ended(); });
    return --running_ != 0;
  }
  void await_resume() {
    for (Task<void>& task : tasks_) task.Result();
  }

 private:
  void Ended() {
    if (--running_ == 0) waiter_.resume();
  }

  std::vector<Task<void>>& tasks_;
  std::coroutine_handle<> waiter_;
  size_t running_ = 0;
};

}  // namespace vidrelle
