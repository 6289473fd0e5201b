// The pointer dispatcher, fed by the board's pointer through the main
// loop: enter and leave, press, release and click, drags, other buttons,
// capture, bubbling to ancestors, and its hit roots.
#include "gui_fixture.h"

namespace gui_test {
namespace {

// Drives two boxes, "a" and "b", with scripted pointer steps and compares the event log each step
// leaves with an exact expected sequence. SetUp places the boxes 100 pixels apart and empties the
// log, so a test sees only its own events. Logged coordinates are relative to a view: a press at
// (200, 200) on "a", which starts at (100, 100), reads "100,100". Tests clear the log again after
// preparatory steps, and go through Presses() when hover events don't matter.
class PointerDispatcherTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    a = AddBox(contentRoot, "a", 100, 100, 200, 200, 0xFFC04040);
    b = AddBox(contentRoot, "b", 400, 100, 200, 200, 0xFF40C040);
    for (BoxController *box : {a, b}) {
      box->view->SetFocusable(1);
      box->view->SetEnabled(1);
      app->AddFocusableView(box->view, TRUE);
    }
    // This pass runs before the log is cleared, so that whatever the new views log in it stays out
    // of the tests.
    RunPasses(1);
    log.clear();
  }
  // The log without the enter events that every move over a view gives.
  EventLog Presses() const {
    EventLog out;
    for (const std::string &line : log)
      if (line.find(" enter ") == std::string::npos && line.find(" leave ") == std::string::npos) out.push_back(line);
    return out;
  }
  BoxController *a = nullptr, *b = nullptr;
};

struct ClickCase {
  INT32 dx, dy;
  bool click;
};

TEST_F(PointerDispatcherTest, AReleaseWithinTwentyPixelsOfThePressIsAClick) {
  // The limit holds for each axis on its own: (20, 20) still clicks although it is about 28 pixels
  // away, while 21 on one axis does not.
  const ClickCase cases[] = {{0, 0, true}, {20, 20, true}, {-20, -20, true}, {21, 0, false}, {0, -21, false}};
  for (const ClickCase &c : cases) {
    // Brings the pointer back with the button up, since the previous case ended at another offset.
    Step(200, 200, false);
    log.clear();
    Step(200, 200, true);
    Step(200, 200, true);  // held still for a pass: a drag that does not move
    Step(200 + c.dx, 200 + c.dy, false);
    EventLog expected = {"a down 100,100", "a drag 100,100",
                         "a up " + std::to_string(100 + c.dx) + "," + std::to_string(100 + c.dy)};
    if (c.click) expected.push_back("a click " + std::to_string(100 + c.dx) + "," + std::to_string(100 + c.dy));
    EXPECT_EQ(Presses(), expected) << c.dx << "," << c.dy;
  }
}

TEST_F(PointerDispatcherTest, AMoveBetweenPressAndReleaseCancelsTheClick) {
  Step(200, 200, true);
  // The release returns to the exact press point, so only the move in between can be what stops
  // the click.
  Step(230, 200, true);  // a drag of the pressed view
  Step(200, 200, false);
  EXPECT_EQ(Presses(), (EventLog{"a down 100,100", "a drag 130,100", "a up 100,100"}));
  EXPECT_EQ(dispatcher->captured, nullptr);
}

TEST_F(PointerDispatcherTest, TheReleaseGoesToThePressedViewAndThePressMovesTheFocus) {
  app->SetFocusedView(b->view);
  log.clear();
  Step(290, 200, true);
  // "a" ends at x = 299, so 305 is outside it, yet "a" still gets the release, at 305 - 100 = 205.
  Step(305, 200, false);  // released over the gap, within 20 pixels
  EXPECT_EQ(Presses(), (EventLog{"a down 190,100", "b up-elsewhere 305,200", "a up 205,100", "b focus-lost",
                                 "a focus-gained", "a click 205,100"}))
      << "the focused view hears of the release, relative to the view under the pointer";
  log.clear();
  // The first click left the focus on "a", so now "a" is the one to hear of a release elsewhere.
  Step(420, 120, true);
  Step(420, 120, false);
  EXPECT_EQ(Presses(), (EventLog{"b down 20,20", "a up-elsewhere 20,20", "b up 20,20", "a focus-lost", "b focus-gained",
                                 "b click 20,20"}));
}

TEST_F(PointerDispatcherTest, EnterRepeatsOverAViewAndLeaveComesWhenItIsLeft) {
  Step(150, 150, false);
  Step(160, 150, false);
  Step(450, 150, false);
  EXPECT_EQ(log, (EventLog{"a enter 50,50", "a enter 60,50", "a leave 350,50", "b enter 50,50"}));
  log.clear();
  Step(450, 150, true);
  Step(200, 150, true);  // a held button drags the pressed view: no enter
  EXPECT_EQ(log, (EventLog{"b down 50,50", "b leave -200,50", "b drag -200,50"}));
  app->ResetPointerHover();
  EXPECT_EQ(dispatcher->hovered, nullptr);
}

TEST_F(PointerDispatcherTest, ARightClickLeavesNothingCaptured) {
  Step(200, 200, false, true);
  Step(200, 200, false, false);
  EXPECT_EQ(dispatcher->captured, nullptr) << "the right release ends its capture";
  log.clear();
  // Were "a" still captured, this move would be logged as its drag instead of a leave and an
  // enter.
  Step(450, 150, false);
  EXPECT_EQ(log, (EventLog{"a leave 350,50", "b enter 50,50"})) << "moves are no drags of the right-clicked view";
  log.clear();
  Step(450, 150, true);
  Step(450, 150, false);
  EXPECT_EQ(Presses(), (EventLog{"b down 50,50", "b up 50,50", "b click 50,50"}));
}

TEST_F(PointerDispatcherTest, NoPressMeansNoClickNearTheOrigin) {
  BoxController *corner = AddBox(contentRoot, "corner", 0, 0, 80, 80, 0xFF4040C0);
  RunPasses(1);
  Step(40, 40, true);
  Step(60, 60, true);  // cancels the press: there is no press point now
  log.clear();
  // (5, 5) lies within 20 pixels of (0, 0), so a cancelled press point kept as zeros would wrongly
  // give a click here.
  Step(5, 5, false);
  EXPECT_EQ(Presses(), (EventLog{"corner up 5,5"})) << "a release near (0, 0) is not taken for one near the press";
  (void)corner;
}

TEST_F(PointerDispatcherTest, EventsAControllerDoesNotTakeReachItsAncestors) {
  BoxController *inner = AddBox(a->view, "inner", 20, 20, 50, 50, 0xFFFFFFFF);
  inner->passesPointer = TRUE;
  RunPasses(1);
  log.clear();
  // The point is (10, 10) in "inner" but (30, 30) in "a"; both log 10,10, because the coordinates
  // stay those of the hit view as the event climbs.
  Step(130, 130, true);
  Step(130, 130, false);
  // The middle button is set directly, with a pass after each change; the pair gives one "other"
  // event per view.
  BoardPointerSetMiddleButton(true);
  RunPasses(1);
  BoardPointerSetMiddleButton(false);
  RunPasses(1);
  EXPECT_EQ(Presses(), (EventLog{"inner down 10,10", "a down 10,10", "inner up 10,10", "a up 10,10",
                                 "inner click 10,10", "a click 10,10", "inner other 10,10", "a other 10,10"}));
}

TEST_F(PointerDispatcherTest, ADialogRootLimitsTheHitTestUntilItIsPopped) {
  BoxController *dialog = AddBox(contentRoot, "dialog", 350, 250, 300, 200, 0xFFE0E0E0);
  RunPasses(1);
  dispatcher->PushRoot(dialog->view);
  log.clear();
  // This point is over "a" but outside the dialog, so neither of them logs the press.
  Step(150, 150, true);
  Step(150, 150, false);
  Step(400, 300, true);
  Step(400, 300, false);
  EXPECT_EQ(Presses(), (EventLog{"dialog down 50,50", "dialog up 50,50", "dialog click 50,50"}))
      << "views outside the dialog are not hit";
  dispatcher->PopRoot();
  EXPECT_EQ(dispatcher->hitRoot, contentRoot);
  dispatcher->disabled = 1;
  log.clear();
  Step(150, 150, true);
  Step(150, 150, false);
  // Checks the whole log rather than Presses(), so a disabled dispatcher must not send enter
  // events either.
  EXPECT_TRUE(log.empty());
  dispatcher->disabled = 0;
}

}  // namespace
}  // namespace gui_test
