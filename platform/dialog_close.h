// Closes a question from outside once what it asks about has passed (the page
// answers again, the load ends): whoever asks holds one and hands it to the
// dialog, which is attached to it while it is open.
#pragma once

#include <functional>
#include <utility>

namespace vidrelle {

class DialogClose {
 public:
  DialogClose() = default;
  DialogClose(const DialogClose&) = delete;
  DialogClose& operator=(const DialogClose&) = delete;

  // Closes the dialog open now as its cancel answer; nothing when none is.
  void Close() {
    if (!close_) return;
    closed_ = true;
    std::exchange(close_, nullptr)();
  }
  bool open() const { return bool(close_); }
  // Whether the last dialog attached was closed by Close rather than answered.
  bool closed() const { return closed_; }

  // For the dialog: `close` closes it while it is open.
  void Attach(std::function<void()> close) {
    close_ = std::move(close);
    closed_ = false;
  }
  void Detach() { close_ = nullptr; }

 private:
  std::function<void()> close_;
  bool closed_ = false;
};

// Keeps a dialog attached to `close` (when given) for as long as it lives.
class DialogCloseAttachment {
 public:
  DialogCloseAttachment(DialogClose* close, std::function<void()> close_dialog) : close_(close) {
    if (close_) close_->Attach(std::move(close_dialog));
  }
  ~DialogCloseAttachment() {
    if (close_) close_->Detach();
  }
  DialogCloseAttachment(const DialogCloseAttachment&) = delete;
  DialogCloseAttachment& operator=(const DialogCloseAttachment&) = delete;

 private:
  DialogClose* close_;
};

}  // namespace vidrelle
