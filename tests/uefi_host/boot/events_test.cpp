// Events, groups, TPL dispatch, timers on the virtual clock, Stall and
// WaitForEvent.
#include "boot_fixture.h"

namespace {

// What each notify saw: its name and the TPL it ran at.
struct NotifyLog {
  std::vector<std::pair<std::string, EFI_TPL>> calls;
};
NotifyLog gLog;

EFI_TPL TplNow() {
  EFI_TPL now = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(now);
  return now;
}

// Logs the name before measuring the level: the measurement restores the TPL,
// which may run higher notifies nested, and the log must show start order.
VOID EFIAPI Record(EFI_EVENT, VOID *context) {
  gLog.calls.emplace_back(static_cast<const char *>(context), 0);
  size_t mine = gLog.calls.size() - 1;
  EFI_TPL level = TplNow();
  gLog.calls[mine].second = level;
}

// A notify-wait function that signals its event on the third poll.
int gPolls = 0;
VOID EFIAPI ReadyOnThirdPoll(EFI_EVENT event, VOID *) {
  if (++gPolls == 3) gBS->SignalEvent(event);
}

VOID EFIAPI CloseSelf(EFI_EVENT event, VOID *) { gBS->CloseEvent(event); }

class EventTest : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    gLog = NotifyLog{};
    gPolls = 0;
  }
  EFI_EVENT Make(UINT32 type, EFI_TPL tpl, const char *name, const EFI_GUID *group = nullptr) {
    EFI_EVENT event = nullptr;
    EXPECT_EQ(bs->CreateEventEx(type, tpl, Record, name, group, &event), EFI_SUCCESS);
    return event;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto &call : gLog.calls) names.push_back(call.first);
    return names;
  }
};

TEST_F(EventTest, SignalRunsNotifyAtOnceAtItsOwnLevelWhenTheTplIsLower) {
  EFI_EVENT event = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "cb");
  ASSERT_EQ(bs->SignalEvent(event), EFI_SUCCESS);
  ASSERT_EQ(gLog.calls.size(), 1u);
  EXPECT_EQ(gLog.calls[0].second, TPL_CALLBACK);
  EXPECT_EQ(TplNow(), TPL_APPLICATION);
  ASSERT_EQ(bs->SignalEvent(event), EFI_SUCCESS);
  EXPECT_EQ(gLog.calls.size(), 2u) << "a notify-signal event can be signalled again after its notify";
}

TEST_F(EventTest, RaisedTplDefersNotifiesUntilRestoreThenRunsHighestLevelFirst) {
  EFI_EVENT callback = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "callback");
  EFI_EVENT notify = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "notify");
  EFI_EVENT second = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "callback2");
  EFI_TPL old = bs->RaiseTPL(TPL_NOTIFY);
  EXPECT_EQ(old, TPL_APPLICATION);
  bs->SignalEvent(callback);
  bs->SignalEvent(callback);  // once queued, signalled again: still one call
  bs->SignalEvent(notify);
  bs->SignalEvent(second);
  EXPECT_TRUE(gLog.calls.empty()) << "nothing runs at or below the current level";
  EFI_TPL mid = bs->RaiseTPL(TPL_HIGH_LEVEL);
  bs->RestoreTPL(TPL_CALLBACK);  // drops below TPL_NOTIFY only
  EXPECT_EQ(Names(), (std::vector<std::string>{"notify"}));
  (void)mid;
  bs->RestoreTPL(old);
  EXPECT_EQ(Names(), (std::vector<std::string>{"notify", "callback", "callback2"}));
  EXPECT_EQ(gLog.calls[0].second, TPL_NOTIFY);
  EXPECT_EQ(gLog.calls[1].second, TPL_CALLBACK);
  EXPECT_EQ(TplNow(), TPL_APPLICATION);
}

TEST_F(EventTest, BadTplChangesAreIgnored) {
  EXPECT_EQ(bs->RaiseTPL(TPL_HIGH_LEVEL + 1), TPL_APPLICATION);
  EXPECT_EQ(TplNow(), TPL_APPLICATION);
  EFI_TPL old = bs->RaiseTPL(TPL_NOTIFY);
  EXPECT_EQ(bs->RaiseTPL(TPL_CALLBACK), TPL_NOTIFY) << "raising to a lower level";
  EXPECT_EQ(TplNow(), TPL_NOTIFY);
  bs->RestoreTPL(TPL_HIGH_LEVEL);  // restoring upwards
  EXPECT_EQ(TplNow(), TPL_NOTIFY);
  bs->RestoreTPL(old);
  EXPECT_EQ(TplNow(), TPL_APPLICATION);
}

TEST_F(EventTest, SignallingOneGroupMemberSignalsThemAll) {
  Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "a", &kTestGroup);
  EFI_EVENT b = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "b", &kTestGroup);
  EFI_EVENT plain = nullptr;
  ASSERT_EQ(bs->CreateEventEx(0, 0, nullptr, nullptr, &kTestGroup, &plain), EFI_SUCCESS);
  Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "outsider");
  ASSERT_EQ(bs->SignalEvent(b), EFI_SUCCESS);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(bs->CheckEvent(plain), EFI_SUCCESS) << "a member without notify is signalled too";

  // The standard groups behave like any other.
  EFI_EVENT ready = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "ready", &EFI_EVENT_GROUP_READY_TO_BOOT);
  EFI_EVENT exitBs = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, Record, const_cast<char *>("exit"), &exitBs),
            EFI_SUCCESS);
  Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "exit2", &EFI_EVENT_GROUP_EXIT_BOOT_SERVICES);
  gLog.calls.clear();
  bs->SignalEvent(ready);
  bs->SignalEvent(exitBs);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ready", "exit", "exit2"}));
}

TEST_F(EventTest, CheckEventRunsWaitNotifiesAndClearsTheSignal) {
  EFI_EVENT plain = nullptr;
  ASSERT_EQ(bs->CreateEvent(0, 0, nullptr, nullptr, &plain), EFI_SUCCESS);
  EXPECT_EQ(bs->CheckEvent(plain), EFI_NOT_READY);
  bs->SignalEvent(plain);
  EXPECT_EQ(bs->CheckEvent(plain), EFI_SUCCESS);
  EXPECT_EQ(bs->CheckEvent(plain), EFI_NOT_READY) << "checking clears it";

  EFI_EVENT wait = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_CALLBACK, ReadyOnThirdPoll, nullptr, &wait), EFI_SUCCESS);
  EXPECT_EQ(bs->CheckEvent(wait), EFI_NOT_READY);
  EXPECT_EQ(bs->CheckEvent(wait), EFI_NOT_READY);
  EXPECT_EQ(bs->CheckEvent(wait), EFI_SUCCESS);
  EXPECT_EQ(gPolls, 3);
  EXPECT_EQ(bs->SignalEvent(wait), EFI_SUCCESS);
  EXPECT_EQ(bs->CheckEvent(wait), EFI_SUCCESS);
  EXPECT_EQ(gPolls, 3) << "no notify while signalled";
}

TEST_F(EventTest, ClosingAnEventDropsItsQueuedNotifyAndTimer) {
  EFI_EVENT queued = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "queued");
  EFI_EVENT timer = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "timer");
  ASSERT_EQ(bs->SetTimer(timer, TimerRelative, 100), EFI_SUCCESS);
  EFI_TPL old = bs->RaiseTPL(TPL_NOTIFY);
  bs->SignalEvent(queued);
  EXPECT_EQ(bs->CloseEvent(queued), EFI_SUCCESS);
  bs->RestoreTPL(old);
  EXPECT_EQ(bs->CloseEvent(timer), EFI_SUCCESS);
  HostClockAdvance(1000);
  EXPECT_TRUE(gLog.calls.empty());
  EXPECT_EQ(bs->CloseEvent(queued), EFI_INVALID_PARAMETER) << "closed twice";

  EFI_EVENT selfCloser = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CloseSelf, nullptr, &selfCloser), EFI_SUCCESS);
  EXPECT_EQ(bs->SignalEvent(selfCloser), EFI_SUCCESS);
  EXPECT_EQ(bs->SignalEvent(selfCloser), EFI_INVALID_PARAMETER) << "closed by its own notify";
}

TEST_F(EventTest, TimersFireInDueOrderAsTheClockAdvances) {
  EFI_EVENT periodic = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "periodic");
  EFI_EVENT relative = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "relative");
  EFI_EVENT cancelled = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "cancelled");
  ASSERT_EQ(bs->SetTimer(periodic, TimerPeriodic, 1000), EFI_SUCCESS);
  ASSERT_EQ(bs->SetTimer(relative, TimerRelative, 2500), EFI_SUCCESS);
  ASSERT_EQ(bs->SetTimer(cancelled, TimerRelative, 500), EFI_SUCCESS);
  ASSERT_EQ(bs->SetTimer(cancelled, TimerCancel, 0), EFI_SUCCESS);
  uint64_t start = HostClockNow();
  HostClockAdvance(999);
  EXPECT_TRUE(gLog.calls.empty());
  HostClockAdvance(3001);
  EXPECT_EQ(Names(), (std::vector<std::string>{"periodic", "periodic", "relative", "periodic", "periodic"}));
  EXPECT_EQ(HostClockNow(), start + 4000);
  gLog.calls.clear();
  HostClockAdvance(10000);
  EXPECT_EQ(Names().size(), 10u) << "periodic keeps firing, relative fired once";

  // Re-arming replaces the earlier setting.
  ASSERT_EQ(bs->SetTimer(periodic, TimerRelative, 50), EFI_SUCCESS);
  gLog.calls.clear();
  HostClockAdvance(5000);
  EXPECT_EQ(Names(), (std::vector<std::string>{"periodic"}));
}

TEST_F(EventTest, StallMovesTheVirtualClockAndRunsTimersDue) {
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer), EFI_SUCCESS);
  ASSERT_EQ(bs->SetTimer(timer, TimerRelative, 5000000), EFI_SUCCESS);  // 0.5 s
  uint64_t start = HostClockNow();
  // The check itself costs a poll; it still ends 1 us short of the timer.
  ASSERT_EQ(bs->Stall((5000000 - kHostPollCost) / 10 - 1), EFI_SUCCESS);
  EXPECT_EQ(bs->CheckEvent(timer), EFI_NOT_READY);
  ASSERT_EQ(bs->Stall(1), EFI_SUCCESS);
  EXPECT_EQ(HostClockNow() - start, 5000000u);
  EXPECT_EQ(bs->CheckEvent(timer), EFI_SUCCESS);
}

TEST_F(EventTest, WaitForEventJumpsToTheTimerThatEndsIt) {
  EFI_EVENT key = nullptr, timeout = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_CALLBACK, ReadyOnThirdPoll, nullptr, &key), EFI_SUCCESS);
  ASSERT_EQ(bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timeout), EFI_SUCCESS);
  ASSERT_EQ(bs->SetTimer(timeout, TimerRelative, 500000), EFI_SUCCESS);
  EFI_EVENT list[] = {timeout, key};
  UINTN index = 99;
  uint64_t start = HostClockNow();
  gPolls = 2;  // the key is ready on the next poll, before the timer is due
  ASSERT_EQ(bs->WaitForEvent(2, list, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(HostClockNow(), start) << "ready without moving time";

  gPolls = -1000;  // the key will not become ready now
  ASSERT_EQ(bs->WaitForEvent(2, list, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(HostClockNow(), start + 500000);
}

// A wait nothing can end would hang real firmware: the run ends, naming
// the events waited on.
TEST_F(EventTest, WaitForEventThatNothingCanEndEndsTheRun) {
  EFI_EVENT never = nullptr;
  ASSERT_EQ(bs->CreateEvent(0, 0, nullptr, nullptr, &never), EFI_SUCCESS);
  UINTN index = 0;
  char pattern[128];
  snprintf(pattern, sizeof(pattern), "WaitForEvent hangs: no timer is armed.*\\[%p\\]", never);
  EXPECT_DEATH(bs->WaitForEvent(1, &never, &index), pattern) << "no timer at all";

  // An unrelated periodic tick keeps firing; the virtual-time limit ends it.
  EFI_EVENT tick = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "tick");
  ASSERT_EQ(bs->SetTimer(tick, TimerPeriodic, 10000000), EFI_SUCCESS);  // 1 s
  EXPECT_DEATH(bs->WaitForEvent(1, &never, &index), "none of its 1 event\\(s\\).*was signalled in 36000000000");
}

// A loop that waits for an event in short steps, each wait ended by its own
// timer, hangs as one long wait does: the steps count together toward the
// limit, until a wait ends on an event that is not a timer.
TEST_F(EventTest, WaitsThatOnlyTimeOutCountTogetherTowardTheLimit) {
  EFI_EVENT never = nullptr;
  ASSERT_EQ(bs->CreateEvent(0, 0, nullptr, nullptr, &never), EFI_SUCCESS);
  EFI_EVENT step = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &step), EFI_SUCCESS);
  // Waits of one second; `minutes` of them end by the timer alone.
  auto waitInSteps = [&](int minutes) {
    for (int i = 0; i < minutes * 60; i++) {
      EFI_EVENT list[] = {never, step};
      UINTN index = 0;
      ASSERT_EQ(bs->SetTimer(step, TimerRelative, 10000000), EFI_SUCCESS);
      ASSERT_EQ(bs->WaitForEvent(2, list, &index), EFI_SUCCESS);
      ASSERT_EQ(index, 1u);
    }
  };
  EXPECT_DEATH(waitInSteps(61), "its waits have ended only by their timers for 36000000000");

  // Forty minutes of time-outs, a wait the event itself ends, forty more.
  uint64_t start = HostClockNow();
  waitInSteps(40);
  ASSERT_EQ(bs->SignalEvent(never), EFI_SUCCESS);
  EFI_EVENT list[] = {never, step};
  UINTN index = 9;
  ASSERT_EQ(bs->WaitForEvent(2, list, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  waitInSteps(40);
  EXPECT_EQ(HostClockNow() - start, 80ULL * 60 * 10000000);
}

// Polling moves virtual time, so a busy-wait for a key within a timeout
// ends when the timer fires, after as many polls as the cost says.
TEST_F(EventTest, ABusyWaitOnATimerEnds) {
  EFI_EVENT timeout = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timeout), EFI_SUCCESS);
  ASSERT_EQ(bs->SetTimer(timeout, TimerRelative, 100 * kHostPollCost), EFI_SUCCESS);
  uint64_t start = HostClockNow();
  uint32_t polls = 0;
  while (bs->CheckEvent(timeout) == EFI_NOT_READY && polls < 1000) polls++;
  EXPECT_EQ(polls, 99u) << "the hundredth poll sees the timer";
  EXPECT_EQ(HostClockNow() - start, 100 * kHostPollCost);
}

TEST_F(EventTest, WaitForEventRefusesNotifySignalEventsAndRaisedTpl) {
  EFI_EVENT plain = nullptr;
  ASSERT_EQ(bs->CreateEvent(0, 0, nullptr, nullptr, &plain), EFI_SUCCESS);
  EFI_EVENT notify = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "n");
  EFI_EVENT list[] = {plain, notify};
  UINTN index = 0;
  EXPECT_EQ(bs->WaitForEvent(2, list, &index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(index, 1u);
  bs->SignalEvent(plain);
  EFI_TPL old = bs->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(bs->WaitForEvent(1, &plain, &index), EFI_UNSUPPORTED);
  bs->RestoreTPL(old);
  EXPECT_EQ(bs->WaitForEvent(1, &plain, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
}

}  // namespace
