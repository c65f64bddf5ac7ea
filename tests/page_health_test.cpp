/*
 * Plays sequences of events on a PageHealth and checks what each call returns and the state left
 * at the end. A Step pairs one call with the result expected of it, a row of the table strings
 * steps together, and the loop runs each row on a fresh object, so no row depends on another. A
 * second test reads the error text, which follows the seconds passed to StopsAnswering.
 */
#include "browser/page_health.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vidrelle::browser {
namespace {

using State = PageHealth::State;

// One event and whether it is to tell of a change in answering.
struct Step {
  std::function<bool(PageHealth&)> event;
  bool reports;
};

const Step kStopsAnswering{[](PageHealth& h) { return h.StopsAnswering(10); }, true};
// Makes the same call as kStopsAnswering but expects false, since the page is already not
// answering where a row uses it.
const Step kStillNotAnswering{[](PageHealth& h) { return h.StopsAnswering(10); }, false};
const Step kAnswers{[](PageHealth& h) { return h.AnswersAgain(); }, true};
const Step kAnswersUnchanged{[](PageHealth& h) { return h.AnswersAgain(); }, false};
const Step kEndsNotAnswering{[](PageHealth& h) { return h.ProcessEnds(); }, true};
// An end is a change in answering only if the page was not answering before, which is how this
// step differs from kEndsNotAnswering.
const Step kEnds{[](PageHealth& h) { return h.ProcessEnds(); }, false};
// An event that never tells of a change in answering.
Step Quiet(void (PageHealth::*event)()) {
  return {[event](PageHealth& h) {
            (h.*event)();
            // The wrapped methods return nothing, so this fixed false matches the step's own, and
            // only the end state shows what the event did.
            return false;
          },
          false};
}

const Step kNotice = Quiet(&PageHealth::NoticeRequested);
const Step kLoad = Quiet(&PageHealth::LoadStarts);
const Step kNavigate = Quiet(&PageHealth::NavigationRequested);
const Step kRedo = Quiet(&PageHealth::NavigationRedone);
const Step kEndedStopsAnswering{[](PageHealth& h) { return h.StopsAnswering(3); }, false};

TEST(PageHealthTest, MovesOnlyAlongTheAllowedTransitions) {
  // The first load after a notice is requested is taken for the notice, the next for another page.
  // In the row with kNavigate the request is dropped, so the load after the second end counts as a
  // page; a request still pending would end the row in NoticeShown.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    State end;
  } cases[] = {
      {"a page held by a script, found again",
       {kStopsAnswering, kStillNotAnswering},
       State::NotAnswering},
      {"answers again", {kStopsAnswering, kAnswers, kAnswersUnchanged}, State::Answering},
      {"ended while not answering", {kStopsAnswering, kEndsNotAnswering}, State::ProcessEnded},
      {"an ended page cannot stop answering", {kEnds, kEndedStopsAnswering}, State::ProcessEnded},
      {"our notice keeps the page ended", {kEnds, kNotice, kLoad}, State::NoticeShown},
      {"another page leaves the notice", {kEnds, kNotice, kLoad, kLoad}, State::Answering},
      {"a load without a notice leaves the end", {kEnds, kLoad}, State::Answering},
      {"a navigation gives up notices not started",
       {kEnds, kNotice, kNavigate, kEnds, kLoad},
       State::Answering},
      {"a redone navigation leaves the end", {kEnds, kRedo}, State::Answering},
      {"a load keeps a page that does not answer", {kStopsAnswering, kLoad}, State::NotAnswering},
  };
  for (const Case& c : cases) {
    PageHealth health;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(c.steps[i].event(health), c.steps[i].reports) << c.name << ", step " << i;
    }
    EXPECT_EQ(health.state(), c.end) << c.name;
  }
}

TEST(PageHealthTest, TellsHowLongTheCallWaited) {
  PageHealth health;
  health.StopsAnswering(10);
  EXPECT_STREQ(health.NoAnswerError().what(), "网页在 10 秒内没有响应");
  EXPECT_EQ(health.NoAnswerError().seconds(), 10);
  // Goes back to answering first, because a second StopsAnswering in a row would be no change.
  health.AnswersAgain();
  health.StopsAnswering(0);  // the engine found it
  EXPECT_STREQ(health.NoAnswerError().what(), "网页没有响应");
  EXPECT_EQ(health.NoAnswerError().kind(), BrowserError::Kind::NoAnswer);
}

}  // namespace
}  // namespace vidrelle::browser
