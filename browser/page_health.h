// Whether the page on show can be called: it answers, it does not answer (a
// script holds it), or its process has ended and at most our notice stands in.
#pragma once

#include "browser/browser.h"

namespace vidrelle::browser {

class ScriptCall;

class PageHealth {
 public:
  enum class State {
    Answering,
    // A call found no answer in time, or the engine found the process
    // unresponsive; calls fail at once until the page answers again.
    NotAnswering,
    // The page's process has ended; document objects fail.
    ProcessEnded,
    // The same, with our notice standing in for the page.
    NoticeShown,
  };

  State state() const { return state_; }
  bool process_ended() const {
    return state_ == State::ProcessEnded || state_ == State::NoticeShown;
  }
  // How long the call that found the page not answering waited; 0: the engine found it.
  int no_answer_seconds() const { return no_answer_seconds_; }
  BrowserError NoAnswerError() const;

  // A page that answers stops answering; true when it answered until now. A page
  // whose process has ended cannot: it stays ended.
  bool StopsAnswering(int seconds_waited);
  // The page answers again, or another has come; true when it did not answer until now.
  bool AnswersAgain();
  // The page's process has ended; true when the page did not answer until now.
  bool ProcessEnds();
  // Our notice is to be loaded: the next load that starts is it.
  void NoticeRequested() { ++pending_notices_; }
  // A load starts: our notice keeps the page ended, any other page leaves that state.
  void LoadStarts();
  // The user asks for another page: a page that has ended is left, notices not
  // started yet are given up.
  void NavigationRequested();
  // A navigation asked for is redone after its page was ended.
  void NavigationRedone();

  // A call into our world that could not run while the page did not answer (the
  // capture stage's end), to be run once the same page answers again.
  void RunWhenAnswering(const ScriptCall* script) { script_when_answering_ = script; }
  // That call, handed over once.
  const ScriptCall* TakeScriptWhenAnswering();

 private:
  void LeaveEnded();

  State state_ = State::Answering;
  int no_answer_seconds_ = 0;
  // Loads of our notice that have not started yet.
  unsigned pending_notices_ = 0;
  const ScriptCall* script_when_answering_ = nullptr;
};

}  // namespace vidrelle::browser
