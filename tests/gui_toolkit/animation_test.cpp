// Animations in virtual time: progress over the duration with delay,
// reverse, repeat, ping-pong, pause and cues, the easings, the manager's
// 400 entries, and the ticks the main loop runs only while one runs.
#include <cstdio>

#include "gui_fixture.h"

namespace gui_test {
namespace {

// Logs what an animation tells its listener, values to two places.
class StepLogger : public CAnimationListener {
 public:
  explicit StepLogger(EventLog *out) : log(out) {}
  VOID OnAnimationStarted(UINT32 id) override { log->push_back("started " + std::to_string(id)); }
  VOID OnAnimationFinished(UINT32 id) override { log->push_back("finished " + std::to_string(id)); }
  VOID OnAnimationStep(UINT32, double value) override {
    char text[16];
    snprintf(text, sizeof(text), "%.2f", value);
    log->push_back(text);
  }
  EventLog *log;
};

// An animation that logs its cues.
class CuedAnimation : public CAnimation {
 public:
  explicit CuedAnimation(EventLog *out) : log(out) {}
  VOID OnCue(ANIMATION_RECORD *r, UINT32 cue) override {
    log->push_back("cue " + std::to_string(cue) + " at " + std::to_string(UINT32(r->nowMs - r->startMs)));
  }
  EventLog *log;
};

// Every test animation goes through one listener and one log, so an expectation lists start, steps
// and end in the order they came. The animations made by Make belong to the fixture until
// TearDown.
class AnimationTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    manager = CAnimationManager::GetInstance();
  }
  // Ticks the manager at these times (ms after now), in order.
  void TickAt(std::initializer_list<uint64_t> times) {
    uint64_t at = 0;
    // The times all count from the call, not from one another: {0, 40, 80} advances the clock by
    // 0, 40 and 40. They must not decrease, as the unsigned difference would wrap round to a huge
    // advance.
    for (uint64_t t : times) {
      AdvanceMs(t - at);
      at = t;
      manager->Tick();
    }
  }
  // Sets an animation up without starting it, so a test can still change its record. The fixture
  // takes ownership of one passed in as well, and the fixed id 7 is what the log lines show.
  CAnimation *Make(UINT32 duration, CAnimation *animation = nullptr) {
    CAnimation *a = animation != nullptr ? animation : new CAnimation();
    a->record.durationMs = duration;
    a->listener = &steps;
    a->userId = 7;
    owned.push_back(a);
    return a;
  }
  void TearDown() override {
    // The animations go while the base fixture is still set up, as deleting one also takes it out
    // of the manager.
    for (CAnimation *a : owned) delete a;
    GuiTest::TearDown();
  }
  CAnimationManager *manager = nullptr;
  StepLogger steps{&log};
  std::vector<CAnimation *> owned;
};

TEST_F(AnimationTest, ProgressRunsOverTheDurationThenFinishes) {
  CAnimation *a = Make(100);
  a->Start();
  // 120 ms is past the end of a 100 ms run, so the step is held at 1.00 and the finish follows it.
  // The tick at 160 logs nothing.
  TickAt({0, 40, 80, 120, 160});
  EXPECT_EQ(log, (EventLog{"started 7", "0.00", "0.40", "0.80", "1.00", "finished 7"}))
      << "nothing after the end: the record stays, no longer running";
  EXPECT_EQ(a->record.running, 0);
  EXPECT_EQ(manager->entries[a->record.managerIndex], &a->record);
}

TEST_F(AnimationTest, ReverseDelayAndEasing) {
  CAnimation *back = Make(100);
  back->record.reverse = 1;
  back->Start();
  // Reversed progress is one minus the elapsed part: 25 of 100 ms gives 0.75.
  TickAt({0, 25, 100});
  EXPECT_EQ(log, (EventLog{"started 7", "1.00", "0.75", "0.00", "finished 7"})) << "a reversed run ends at 0";
  log.clear();
  back->record.reverse = 0;
  back->record.delayMs = 50;
  back->easing = EaseOutQuad;
  back->Start();
  // The delay comes before the duration: at 100 ms only 50 ms of the run have passed, so progress
  // is 0.5, and the end falls at 50 + 100 = 150 ms.
  TickAt({0, 25, 100, 150});
  EXPECT_EQ(log, (EventLog{"started 7", "0.00", "0.00", "0.75", "1.00", "finished 7"}))
      << "held at 0 through the delay; t x (2 - t) of 0.5 is 0.75";
  ANIMATION_RECORD r{};
  r.progress = 0.5;
  EXPECT_DOUBLE_EQ(EaseLinear(&r), 0.5);
  EXPECT_DOUBLE_EQ(EaseInCubic(&r), 0.125);
}

TEST_F(AnimationTest, PingPongAndRepeatKeepRunning) {
  CAnimation *a = Make(100);
  a->record.pingPong = 1;
  a->Start();
  // Each 100 ms leg reports its own finish while the record keeps running: 150 ms is halfway down
  // the second leg, 250 ms halfway up the third.
  TickAt({50, 100, 150, 200, 250});
  EXPECT_EQ(log, (EventLog{"started 7", "0.50", "1.00", "finished 7", "0.50", "0.00", "finished 7", "0.50"}))
      << "rising, falling, rising";
  EXPECT_EQ(a->record.running, 1);
  log.clear();
  a->record.pingPong = 0;
  // Set by hand, so the repeat run rises from 0 whichever way the last leg went.
  a->record.reverse = 0;
  a->record.repeat = 1;
  a->Start();
  TickAt({60, 100, 160});
  EXPECT_EQ(log, (EventLog{"started 7", "0.60", "1.00", "finished 7", "0.60"}));
  EXPECT_EQ(a->record.running, 1);
}

TEST_F(AnimationTest, APauseShiftsTheStartSoProgressGoesOnWhereItStopped) {
  CAnimation *a = Make(1000);
  a->Start();
  TickAt({200});
  a->Pause();
  manager->Tick();  // the manager sees it stopped
  EXPECT_EQ(manager->anyRunning, 0) << "an idle GUI asks for no ticks";
  AdvanceMs(500);
  // Cleared here so that the 1 expected below can only come from Resume.
  app->animationRequest = 0;
  a->Resume();
  EXPECT_EQ(app->animationRequest, 1);
  // 700 ms after the start, 500 of them paused, leaves 200 of 1000 ms, hence 0.20 again; 100 ms
  // more gives 0.30.
  TickAt({0, 100});
  EXPECT_EQ(log, (EventLog{"started 7", "0.20", "0.20", "0.30"})) << "500 ms later, where it stopped";
}

TEST_F(AnimationTest, CuesFireWhenTheirTimeHasCome) {
  CuedAnimation *a = static_cast<CuedAnimation *>(Make(200, new CuedAnimation(&log)));
  // Without a listener the log holds cues alone.
  a->listener = nullptr;
  a->record.cues[0] = 50;
  a->record.cues[3] = 90;
  a->Start();
  // No tick falls on a cue's time. Each cue fires on the first tick past it: 50 at the tick at 60,
  // 90 at the one at 100.
  TickAt({0, 40, 60, 100, 140});
  EXPECT_EQ(log, (EventLog{"cue 0 at 60", "cue 3 at 100"})) << "each once, none on the first tick";
}

TEST_F(AnimationTest, AFullManagerRefusesAndARecordOutsideItIsNeverWritten) {
  std::vector<CAnimation *> all;
  for (UINT32 i = 0; i < kAnimationSlots; ++i) {
    all.push_back(Make(1000));
    all.back()->listener = nullptr;
    all.back()->Start();
  }
  EXPECT_EQ(all.back()->record.managerIndex, INT32(kAnimationSlots) - 1);
  // Not made through Make, as the test deletes it itself and TearDown must not do so again.
  CAnimation *extra = new CAnimation();
  extra->Start();
  EXPECT_EQ(extra->record.managerIndex, -1);
  UINT32 callbackIndex = manager->loopCallbackIndex;
  UINT8 running = manager->anyRunning;
  delete extra;  // its "none" index is no entry
  EXPECT_EQ(manager->loopCallbackIndex, callbackIndex);
  EXPECT_EQ(manager->anyRunning, running);
  EXPECT_EQ(manager->entries[0], &all[0]->record);
  // A destroyed animation leaves the manager; its entry is taken again.
  INT32 freed = all[10]->record.managerIndex;
  delete all[10];
  // It leaves the owned list too, or TearDown would delete it a second time.
  owned.erase(std::find(owned.begin(), owned.end(), all[10]));
  EXPECT_EQ(manager->entries[freed], nullptr);
  CAnimation *again = Make(10);
  again->Start();
  // The table was full but for that one entry, so no other index is possible.
  EXPECT_EQ(again->record.managerIndex, freed);
  manager->Tick();
}

TEST_F(AnimationTest, TheLoopTicksOnlyWhileAnAnimationRuns) {
  CAnimation *a = Make(100);
  a->Start();
  // Eight passes of 30 ms are 240 ms, well past the 100 ms run.
  RunPasses(8, [&](int) { AdvanceMs(30); });
  EXPECT_EQ(log.back(), "finished 7");
  EXPECT_EQ(manager->anyRunning, 0);
  size_t seen = log.size();
  RunPasses(5, [&](int) { AdvanceMs(30); });
  EXPECT_EQ(log.size(), seen) << "no animation work once all have ended";
  EXPECT_EQ(app->animationRequest, 0);
}

}  // namespace
}  // namespace gui_test
