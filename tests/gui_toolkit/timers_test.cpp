// The time base from the time-stamp counter, the 100-ms timer service and
// the deferred calls, in virtual time through the main loop.
#include "gui_fixture.h"
#include "tsc_clock.h"

namespace gui_test {
namespace {

class TimersTest : public GuiTest {};

TEST_F(TimersTest, MillisecondsFollowTheVirtualClock) {
  UINT64 f = GetTscFrequency();
  EXPECT_EQ(TscToMilliseconds(f), 1000u) << "exactly one second of ticks";
  EXPECT_EQ(TscToMilliseconds(f * 3600 + f / 2), 3600500u);
  EXPECT_EQ(TscToNanoseconds(f / 1000), 1000000u);
  EXPECT_EQ(TscToMilliseconds(~0ull) / 1000, ~0ull / f) << "no overflow at the counter's end";
  UINT64 start = GuiMilliseconds();
  AdvanceMs(1234);
  EXPECT_EQ(GuiMilliseconds() - start, 1234u);
}

// Logs its ticks, with a view timer's parameter for views.
class TickLogger : public CTicker, public CViewController {
 public:
  TickLogger(EventLog *out, const char *n) : log(out), name(n) {}
  VOID OnTick() override { log->push_back(std::string(name) + " tick"); }
  VOID OnTimer(UINT32 parameter) override { log->push_back(std::string(name) + " timer " + std::to_string(parameter)); }
  EventLog *log;
  const char *name;
};

TEST_F(TimersTest, ViewAndCallbackTimersFireEveryPeriodOfTicks) {
  CTimerService *timers = CTimerService::GetInstance();
  ASSERT_GE(timers->tickerIndex, 0);
  EXPECT_EQ(app->tickers[timers->tickerIndex].periodMs, 100);
  TickLogger every3(&log, "cb"), viewOwner(&log, "view");
  CViewNode *page = new CViewNode(contentRoot);
  page->SetListener(&viewOwner);
  UINT32 id = timers->AddCallbackTimer(&every3, 3);
  EXPECT_EQ(id, kCallbackTimerBit);
  timers->viewTimers[5] = VIEW_TIMER{1, page, 2, 2, 77};

  RunPasses(7, [&](int) { AdvanceMs(100); });  // seven ticks
  EXPECT_EQ(log, (EventLog{"view timer 77", "cb tick", "view timer 77", "view timer 77", "cb tick"}));
  timers->CancelTimer(id);
  timers->CancelTimer(5);
  timers->CancelTimer(kNoTimer);  // names no entry: ignored
  timers->CancelTimer(kCallbackTimerBit | 64);
  log.clear();
  RunPasses(5, [&](int) { AdvanceMs(100); });
  EXPECT_TRUE(log.empty());
  page->SetListener(nullptr);

  // The cancelled entry is free again, then the others in order.
  for (UINT32 i = 0; i < kGuiTimerCount; ++i) EXPECT_EQ(timers->AddCallbackTimer(&every3, 1), i | kCallbackTimerBit);
  EXPECT_EQ(timers->AddCallbackTimer(&every3, 1), kNoTimer) << "all 64 taken";
}

TEST_F(TimersTest, WithEveryTickerTakenTheServiceHasNoneAndStillWorks) {
  TickLogger filler(&log, "filler");
  while (app->AddTicker(&filler, 100000) >= 0) {
  }
  CTimerService *timers = CTimerService::GetInstance();
  EXPECT_EQ(timers->tickerIndex, -1);
  TickLogger cb(&log, "cb");
  timers->AddCallbackTimer(&cb, 1);
  RunPasses(3, [&](int) { AdvanceMs(100); });
  EXPECT_TRUE(log.empty()) << "nothing ticks it";
  timers->Tick();
  EXPECT_EQ(log, (EventLog{"cb tick"}));
}

// A deferred call that logs its runs and can post, release or unlink
// other calls (or itself) while it runs.
class ScriptedCall : public CDeferredCall {
 public:
  ScriptedCall(EventLog *out, const char *n) : log(out), name(n) {}
  ~ScriptedCall() override { log->push_back(std::string(name) + " freed"); }
  VOID Invoke() override {
    log->push_back(std::string(name) + " runs");
    if (post != nullptr) post->Post();
    if (release != nullptr) release->Release();
    if (releaseSelf) Release();
    if (unlink != nullptr) unlink->Unlink();
  }
  EventLog *log;
  const char *name;
  CDeferredCall *post = nullptr, *release = nullptr, *unlink = nullptr;
  bool releaseSelf = false;
};

TEST_F(TimersTest, DeferredCallsRunOncePostedEvenWhenTheWalkChangesTheList) {
  CDeferredCallQueue *queue = CDeferredCallQueue::GetInstance();
  // New calls go to the head: the list is d, c, b, a.
  ScriptedCall *a = new ScriptedCall(&log, "a"), *b = new ScriptedCall(&log, "b");
  ScriptedCall *c = new ScriptedCall(&log, "c"), *d = new ScriptedCall(&log, "d");
  EXPECT_EQ(queue->head, d);
  d->post = a;     // a posted during the walk, later in the list
  c->release = b;  // the next call in the list goes during the walk
  c->releaseSelf = true;
  for (ScriptedCall *call : {c, d}) call->Post();
  b->Post();
  RunPasses(1);
  EXPECT_EQ(log, (EventLog{"d runs", "c runs", "b freed", "c freed", "a runs"}))
      << "a call freed by the walk is never touched again";
  EXPECT_EQ(queue->head, d);
  EXPECT_EQ(d->next, a);
  EXPECT_EQ(a->prev, d);

  // A call posted by one that runs after it is run by a further walk;
  // one unlinked while it runs is not run again.
  log.clear();
  a->post = d;
  a->unlink = a;
  d->post = nullptr;
  a->Post();
  queue->RunPending();
  EXPECT_EQ(log, (EventLog{"a runs", "d runs"}));
  EXPECT_EQ(queue->head, d);
  EXPECT_EQ(d->next, nullptr);
  a->Release();
  d->Release();
  EXPECT_EQ(log.back(), "d freed");
  EXPECT_EQ(queue->head, nullptr);
}

}  // namespace
}  // namespace gui_test
