// The gesture trackers: dragging a view with the board pointer through the
// loop, the release velocity and the fling it gives, snapping, resizing,
// and a full listener table.
#include "gui_fixture.h"
#include "kinetic_scroller.h"

namespace gui_test {
namespace {

// Calls the tracker's methods directly for the velocity tests, while the tests that move a view go
// through Step and the main loop.
class GesturesTest : public GuiTest {
 protected:
  // A drag of the tracker from `from` through `path` (one point every
  // 10 ms), released at the last point.
  void Drag(CDragTracker *tracker, std::pair<INT32, INT32> from, const std::vector<std::pair<INT32, INT32>> &path) {
    // OnPress takes its start point from the application's cursor, so the cursor is set before the
    // press. No loop pass runs here, which leaves AdvanceMs as the source of the time between
    // samples.
    app->cursorX = from.first;
    app->cursorY = from.second;
    tracker->OnPress();
    for (auto [x, y] : path) {
      // The clock moves before the point is reported, so the first sample also spans 10 ms from
      // the press.
      AdvanceMs(10);
      tracker->OnDrag(x, y);
      app->cursorX = x;
      app->cursorY = y;
    }
    tracker->OnRelease();
  }
};

// The press at 150,150 lies 50 pixels inside the box at 100,100, and that offset holds for the
// whole drag. Pointer 190 gives 140; pointer 350 would give 300 and is held at 180, while y
// follows to 120 - 50 = 70.
TEST_F(GesturesTest, ADragMovesItsTargetWithThePointerWithinTheLimits) {
  BoxController *box = AddBox(contentRoot, "box", 100, 100, 80, 60, 0xFF40A0E0);
  CDragTracker tracker;
  tracker.target = box->view;
  tracker.maxX = 180;
  RunPasses(1);
  Step(150, 150, true);  // the widget's pointer-down starts the tracker
  tracker.OnPress();
  EXPECT_GE(tracker.listenerIndex, 1);
  EXPECT_EQ(app->pointerListeners[tracker.listenerIndex], &tracker);
  Step(190, 190, true);
  EXPECT_EQ(box->view->GetX(), 140);
  EXPECT_EQ(box->view->GetY(), 140);
  Step(350, 120, true);
  EXPECT_EQ(box->view->GetX(), 180) << "held at maxX";
  EXPECT_EQ(box->view->GetY(), 70);
  tracker.OnRelease();
  EXPECT_EQ(app->pointerListeners[1], nullptr);
  Step(400, 400, false);
  EXPECT_EQ(box->view->GetX(), 180) << "no longer a listener";
  SavePng("drag");

  // maxX is lifted so that the axis mode alone can hold x at 180. The box starts at y 70 and is
  // pressed at y 100, an offset of 30, so pointer -500 would put it at -530 without minY.
  tracker.axisMode = GESTURE_AXIS_VERTICAL;
  tracker.maxX = kNoLimit;
  tracker.minY = 0;
  Step(200, 100, true);
  tracker.OnPress();
  Step(300, -500, true);
  EXPECT_EQ(box->view->GetX(), 180) << "vertical only";
  EXPECT_EQ(box->view->GetY(), 0) << "held at minY";
  tracker.OnRelease();
}

struct FlingCase {
  const char *name;
  std::vector<std::pair<INT32, INT32>> path;
  bool flings;
};

// Five samples are needed, and at least one axis must move more than ten pixels. 11 down is enough
// with 9 across, exactly 10 on both axes is not, and 40 pixels in four samples are too few
// samples.
TEST_F(GesturesTest, OnlyADragOfFiveSamplesBeyondTenPixelsFlings) {
  const FlingCase cases[] = {
      {"9 across, 11 down", {{102, 102}, {104, 104}, {106, 107}, {108, 109}, {109, 111}}, true},
      {"10 and 10", {{102, 102}, {104, 104}, {106, 106}, {108, 108}, {110, 110}}, false},
      {"four samples", {{110, 100}, {120, 100}, {130, 100}, {140, 100}}, false},
  };
  CViewNode *target = new CViewNode(contentRoot);
  for (const FlingCase &c : cases) {
    // A new tracker for each case, so no velocity is carried over from the case before.
    CDragTracker tracker;
    tracker.target = target;
    Drag(&tracker, {100, 100}, c.path);
    EXPECT_EQ(tracker.velocityX != 0 || tracker.velocityY != 0, c.flings) << c.name;
  }
  CDragTracker steady;
  steady.target = target;
  Drag(&steady, {100, 100}, {{120, 100}, {140, 100}, {160, 100}, {180, 100}, {200, 100}});
  // Sample times are whole milliseconds: a 10-ms step may count as 9.
  EXPECT_NEAR(steady.velocityX, 2000.0, 50.0) << "20 pixels every 10 ms";
  EXPECT_DOUBLE_EQ(steady.velocityY, 0.0);
}

// The first drag ends at 600,100 and the second starts at 100,300 five seconds later. Measured
// from the old end, the first sample would be -490 pixels over 5010 ms; measured from the press it
// is 10 pixels in 0.01 s, which is 1000 a second.
TEST_F(GesturesTest, ANewDragMeasuresFromItsOwnPress) {
  CDragTracker tracker;
  tracker.target = new CViewNode(contentRoot);
  Drag(&tracker, {100, 100}, {{200, 100}, {300, 100}, {400, 100}, {500, 100}, {600, 100}});
  AdvanceMs(5000);
  app->cursorX = 100;
  app->cursorY = 300;
  tracker.OnPress();
  AdvanceMs(10);
  tracker.OnDrag(110, 300);
  EXPECT_DOUBLE_EQ(tracker.samplesX[0], 1000.0) << "10 pixels in 10 ms since the press";
  EXPECT_DOUBLE_EQ(tracker.samplesY[0], 0.0);
  tracker.OnRelease();
}

// Velocities are in pixels a second. A step of 0 means no snapping.
struct KineticCase {
  double velocity;
  INT32 start, step;
  UINT32 durationMs;
  INT32 end;
};

// The ends fit a deceleration of 1400 pixels per second squared, a distance of v * v / 2800: 700
// gives 175 and 100 gives 3. The half-second minimum stretches the time but not the distance.
// Snapping rounds the end to the nearest step: 74 + 175 = 249 goes to 200, 76 + 175 = 251 to 300,
// and -175 to -200.
TEST_F(GesturesTest, AFlingDeceleratesToItsEndAndSnapsToTheStep) {
  const KineticCase cases[] = {
      {700, 0, 0, 500, 175},    {2800, 0, 0, 2000, 2800}, {100, 0, 0, 500, 3},  // at least half a second
      {700, 74, 100, 500, 200}, {700, 76, 100, 500, 300}, {-700, 0, 100, 500, -200},
  };
  BoxController *box = AddBox(contentRoot, "box", 0, 300, 40, 40, 0xFFE0A040);
  for (const KineticCase &c : cases) {
    CKineticScroller scroller(GESTURE_AXIS_HORIZONTAL);
    scroller.target = box->view;
    scroller.stepX = c.step;
    box->view->SetX(c.start);
    // The velocity is put straight into the scroller's own tracker, as a release would leave it,
    // so no drag is needed.
    scroller.dragTracker.velocityX = c.velocity;
    scroller.ComputeFling();
    EXPECT_EQ(scroller.animation.record.durationMs, c.durationMs) << c.velocity;
    EXPECT_EQ(scroller.endX, c.end) << c.velocity << " from " << c.start;
    EXPECT_EQ(scroller.animation.easing, &EaseOutQuad);
    // Runs past the end on purpose: 500 ms gives 13 passes of 50 ms, or 650 ms, so the last frame
    // and the stop are both reached.
    RunPasses(int(c.durationMs / 50) + 3, [&](int) { AdvanceMs(50); });
    EXPECT_EQ(box->view->GetX(), c.end) << "the animation ends where the fling stops";
    EXPECT_EQ(scroller.animation.record.running, 0);
  }
  CKineticScroller idle(GESTURE_AXIS_VERTICAL);
  idle.target = box->view;
  idle.dragTracker.velocityX = 900;  // across the axis: no fling
  idle.ComputeFling();
  EXPECT_EQ(idle.animation.record.running, 0);
}

// Sizes are counted from the press, not from the last held size. 190 is 10 above the press, so 50
// - 10 = 40 is held at 45; 260 is 60 below it and gives 50 + 60 = 110. The second press is at
// 900,260 with width 300, so 850 gives 250.
TEST_F(GesturesTest, AResizeFollowsThePointerWithinTheLimits) {
  BoxController *box = AddBox(contentRoot, "box", 100, 100, 100, 50, 0xFF808080);
  CResizeTracker tracker;
  tracker.target = box->view;
  tracker.minHeight = 45;
  tracker.maxWidth = 300;
  Step(200, 200, true);
  tracker.OnPress();
  Step(230, 190, true);
  EXPECT_EQ(box->view->GetWidth(), 130);
  EXPECT_EQ(box->view->GetHeight(), 45);
  Step(900, 260, true);
  EXPECT_EQ(box->view->GetWidth(), 300);
  EXPECT_EQ(box->view->GetHeight(), 110);
  tracker.OnRelease();
  tracker.mode = GESTURE_AXIS_HORIZONTAL;
  tracker.OnPress();
  Step(850, 400, true);
  EXPECT_EQ(box->view->GetWidth(), 250);
  EXPECT_EQ(box->view->GetHeight(), 110) << "width only";
  tracker.OnRelease();
}

TEST_F(GesturesTest, ATrackerWithoutAListenerEntryFreesNoOtherOne) {
  CDragTracker others[4];
  // Entry 0 is already in use, so these four take entries 1 to 4 and fill the table.
  for (CDragTracker &t : others) app->AddPointerListener(&t);
  CDragTracker late;
  late.target = backdrop->view;
  late.OnPress();
  EXPECT_EQ(late.listenerIndex, -1) << "all five entries taken";
  late.OnRelease();
  for (UINT32 i = 1; i < kGuiListenerSlots; ++i) EXPECT_EQ(app->pointerListeners[i], &others[i - 1]);
  // A capture cancelled while a tracker ran leaves it an index it no longer holds.
  app->RemovePointerListener(2, &others[1]);
  CDragTracker second;
  second.target = backdrop->view;
  second.OnPress();
  EXPECT_EQ(second.listenerIndex, 2);
  others[1].listenerIndex = 2;
  others[1].OnRelease();
  EXPECT_EQ(app->pointerListeners[2], &second) << "the entry is another's now";
  second.OnRelease();
  // The trackers are locals of this test, so the table must let go of them before they go out of
  // scope and TearDown runs.
  for (UINT32 i = 1; i < kGuiListenerSlots; ++i) app->pointerListeners[i] = nullptr;
}

}  // namespace
}  // namespace gui_test
