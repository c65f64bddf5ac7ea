/*
 * Keeps the state of a page that answers, hangs or has lost its process. StopsAnswering and
 * AnswersAgain return whether they changed the state, so a repeated report has no effect and a
 * caller can react just once.
 */
#include "browser/page_health.h"

#include <string>
#include <utility>

namespace vidrelle::browser {

BrowserError PageHealth::NoAnswerError() const {
  if (no_answer_seconds_ == 0) return BrowserError("网页没有响应", BrowserError::Kind::NoAnswer);
  return BrowserError("网页在 " + std::to_string(no_answer_seconds_) + " 秒内没有响应",
                      BrowserError::Kind::NoAnswer, no_answer_seconds_);
}

bool PageHealth::StopsAnswering(int seconds_waited) {
  if (state_ != State::Answering) return false;
  state_ = State::NotAnswering;
  no_answer_seconds_ = seconds_waited;
  return true;
}

bool PageHealth::AnswersAgain() {
  if (state_ != State::NotAnswering) return false;
  state_ = State::Answering;
  no_answer_seconds_ = 0;
  return true;
}

bool PageHealth::ProcessEnds() {
  const bool was_not_answering = state_ == State::NotAnswering;
  state_ = State::ProcessEnded;
  no_answer_seconds_ = 0;
  // The page this script was waiting for has gone with its process.
  script_when_answering_ = nullptr;
  return was_not_answering;
}

void PageHealth::LoadStarts() {
  // A load that starts while a notice is pending is taken for that notice, not for a recovered
  // page, and uses up one of the count.
  if (pending_notices_ > 0) {
    --pending_notices_;
    if (state_ == State::ProcessEnded) state_ = State::NoticeShown;
  } else {
    LeaveEnded();
  }
}

void PageHealth::NavigationRequested() {
  // Notices still pending are dropped, or the requested page's load would be taken for one.
  pending_notices_ = 0;
  LeaveEnded();
}

void PageHealth::NavigationRedone() { LeaveEnded(); }

const ScriptCall* PageHealth::TakeScriptWhenAnswering() {
  return std::exchange(script_when_answering_, nullptr);
}

void PageHealth::LeaveEnded() {
  if (process_ended()) state_ = State::Answering;
}

}  // namespace vidrelle::browser
