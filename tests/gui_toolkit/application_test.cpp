// The main loop: keys from the board's key-data protocol (or Simple Text
// Input Ex without it), the pointer's buttons and wheel, tickers in
// virtual time, loop callbacks, the page switch and form updates that only
// Run performs, deferred calls, RunModal, and cancelling a press.
#include "form_seams.h"
#include "form_update_queue.h"
#include "gui_fixture.h"
#include "uefi/protocols/simple_text_in.h"

namespace gui_test {
namespace {

class ApplicationTest : public GuiTest {
 protected:
  // Gives a test a box that holds the focus and logs the actions it gets. The log is cleared last,
  // so nothing logged while adding and focusing the box shows up in the expectations.
  BoxController *FocusedBox() {
    BoxController *box = AddBox(contentRoot, "box", 100, 100, 200, 100, 0xFF405060);
    box->view->SetFocusable(1);
    box->view->SetEnabled(1);
    app->AddFocusableView(box->view, TRUE);
    app->SetFocusedView(box->view);
    log.clear();
    return box;
  }
};

TEST_F(ApplicationTest, KeysTypedFasterThanAPassAreDispatchedOneAPass) {
  FocusedBox();
  HostConsoleQueueText(u"pw1");
  HostConsoleQueueKey({0, u'\r', 0, 0});
  RunPasses(1);
  EXPECT_EQ(log, (EventLog{"box action 14 'p'"})) << "one key a pass";
  // Three keys are left for four passes, so the last pass also shows that an empty queue
  // dispatches nothing. Letters arrive as action 14, digits as 15 and Enter as 9.
  RunPasses(4);
  EXPECT_EQ(log, (EventLog{"box action 14 'p'", "box action 14 'w'", "box action 15 '1'", "box action 9"}))
      << "the keys behind the first are kept, not dropped";
  EXPECT_EQ(HostConsolePendingKeys(), 0u);
}

TEST_F(ApplicationTest, AKeyThatOnlyReportsShiftStateDispatchesNothing) {
  FocusedBox();
  // This key has neither a scan code nor a character. The down key queued behind it proves that it
  // was read and passed over rather than left blocking the queue.
  HostConsoleQueueKey({0, 0, EFI_LEFT_SHIFT_PRESSED, 0});
  HostConsoleQueueKey({SCAN_DOWN, 0, 0, 0});
  RunPasses(3);
  EXPECT_EQ(log, (EventLog{"box action 4"}));
}

TEST_F(ApplicationTest, WithoutTheKeyDataProtocolKeysComeThroughTextInputEx) {
  EXPECT_NE(app->keyDataInput, nullptr);
  // Uninstalling needs the same interface pointer that was installed, so it is taken from the
  // application, which has already looked it up.
  KEY_DATA_INPUT_PROTOCOL *keys = app->keyDataInput;
  ASSERT_EQ(gBS->UninstallProtocolInterface(gST->ConsoleInHandle, const_cast<EFI_GUID *>(&KEY_DATA_INPUT_PROTOCOL_GUID),
                                            keys),
            EFI_SUCCESS);
  // A second application object, as the first look finds the console now.
  CGuiApplication *first = gGuiApplication;
  // With the global empty, GetInstance builds a new object, which looks for its inputs again and
  // now misses the key-data protocol.
  gGuiApplication = nullptr;
  CGuiApplication *second = CGuiApplication::GetInstance();
  EXPECT_EQ(second->keyDataInput, nullptr);
  ASSERT_NE(second->textInputEx, nullptr);
  // The first object becomes the instance again before any pass runs. Only the input pointer found
  // by the second is carried over, so the passes read keys through Text Input Ex alone.
  gGuiApplication = first;
  app->keyDataInput = nullptr;
  app->textInputEx = second->textInputEx;
  FocusedBox();
  HostConsoleQueueKey({0, u'x', EFI_LEFT_CONTROL_PRESSED, 0});
  HostConsoleQueueKey({SCAN_UP, 0, 0, 0});
  RunPasses(2);
  EXPECT_EQ(log, (EventLog{"box action 14 'x'", "box action 3"}));
  EXPECT_EQ(app->keyRecord.ScanCode, SCAN_UP);
  // The low byte holds the modifier bits. The key before had Control down, and that must not stick
  // to a key typed without it.
  EXPECT_EQ(app->keyRecord.ShiftState & 0xFF, 0u);
}

TEST_F(ApplicationTest, TheWheelStepsAreUpAndDownKeysAndLeaveTheCursor) {
  FocusedBox();
  RunPasses(1);
  INT32 x = app->cursorX, y = app->cursorY;
  PointerTo(300, 300);
  // The move to 300,300 and the wheel step wait for the same pass. The step wins and becomes the
  // up key, and the cursor stays where it was.
  HostPointerMove(0, 0, 1);
  RunPasses(1);
  EXPECT_EQ(log, (EventLog{"box action 3"}));
  EXPECT_EQ(app->cursorX, x) << "the cursor does not move on a wheel pass";
  EXPECT_EQ(app->cursorY, y);
  HostPointerMove(0, 0, -1);
  // The first pass turns the step into the down key. The second has no step to handle, so the
  // cursor can go to 300, and no second key appears.
  RunPasses(2);
  EXPECT_EQ(log, (EventLog{"box action 3", "box action 4"})) << "a wheel step is one key";
  EXPECT_EQ(app->cursorX, 300);
  EXPECT_EQ(compositor->cursorView, nullptr);
}

// A pointer listener that logs its calls.
class RecordingListener : public CPointerListener {
 public:
  explicit RecordingListener(EventLog *out) : log(out) {}
  VOID OnMove(INT32, INT32, UINT32) override { log->push_back("move"); }
  VOID OnLeftDown(INT32, INT32, UINT32) override { log->push_back("left-down"); }
  // Only this call logs a position, because it tells two kinds of release apart: a real one
  // carries the cursor's place, a cancelled press carries 0,0.
  VOID OnLeftUp(INT32 x, INT32 y, UINT32) override {
    log->push_back("left-up " + std::to_string(x) + "," + std::to_string(y));
  }
  VOID OnRightDown(INT32, INT32, UINT32) override { log->push_back("right-down"); }
  VOID OnRightUp(INT32, INT32, UINT32) override { log->push_back("right-up"); }
  VOID OnOtherButton(INT32, INT32, UINT32) override { log->push_back("other"); }
  VOID ForgetHover() override { log->push_back("forget"); }
  EventLog *log;
};

// The buttons held during one pass, as levels and not as changes, with the calls that pass must
// make. What a row expects therefore depends on the row before it.
struct ButtonStep {
  bool left, right, middle;
  EventLog calls;
};

TEST_F(ApplicationTest, ButtonChangesBecomeListenerCallsInOrder) {
  RecordingListener listener(&log);
  INT32 index = app->AddPointerListener(&listener);
  ASSERT_EQ(index, 1) << "the dispatcher took the first entry";
  // A left button that stays down gives a plain move in the second row, while a held middle button
  // is reported again on every pass. When two buttons change in one pass, the right press comes
  // before the left release. 512,384 is the middle of the 1024 x 768 screen, where the pointer
  // still rests.
  const ButtonStep steps[] = {
      {true, false, false, {"left-down"}},
      {true, false, false, {"move"}},
      {false, true, false, {"right-down", "left-up 512,384"}},  // right pressed as left is let go
      {false, false, false, {"right-up", "move"}},
      {false, false, true, {"other"}},
      {false, false, true, {"other"}},
      {false, false, false, {"move"}},
  };
  for (const ButtonStep &s : steps) {
    log.clear();
    Buttons(s.left, s.right);
    BoardPointerSetMiddleButton(s.middle);
    RunPasses(1);
    EXPECT_EQ(log, s.calls) << s.left << s.right << s.middle;
  }
  log.clear();
  app->ResetPointerHover();
  EXPECT_EQ(log, (EventLog{"forget"}));
  // The listener lives on this test's stack, so its entry must be empty before the test returns.
  app->RemovePointerListener(index, &listener);
  EXPECT_EQ(app->pointerListeners[index], nullptr);
}

// Counts its runs and, when asked, the virtual time it was run at.
class CountingTicker : public CTicker {
 public:
  VOID OnTick() override { ++runs; }
  int runs = 0;
};

TEST_F(ApplicationTest, TickersCatchUpMissedPeriodsAndAZeroPeriodRunsEveryPass) {
  CountingTicker every100, everyPass;
  INT32 slot = app->AddTicker(&every100, 100);
  ASSERT_GE(slot, 0);
  app->AddTicker(&everyPass, 0);
  INT32 start = app->tickers[slot].lastRunMs;
  // After 350 ms three periods have run and 50 ms are left over. The next 50 ms complete the
  // fourth period, which would come late if the last run were simply set to the current time.
  RunPasses(1, [&](int) { AdvanceMs(350); });
  EXPECT_EQ(every100.runs, 3) << "350 ms are three periods";
  EXPECT_EQ(app->tickers[slot].lastRunMs, start + 300) << "the last run advances by whole periods";
  RunPasses(1, [&](int) { AdvanceMs(50); });
  EXPECT_EQ(every100.runs, 4) << "the 50 ms kept from before count";
  EXPECT_EQ(everyPass.runs, 2);
  // No time passes in these three passes, so only the ticker with period zero runs: 2 + 3 = 5.
  RunPasses(3);
  EXPECT_EQ(everyPass.runs, 5);

  CountingTicker more;
  INT32 taken = 0;
  while (app->AddTicker(&more, 1000) >= 0) ++taken;
  EXPECT_EQ(app->AddTicker(&more, 1000), -1) << "a full table refuses";
  // The two tickers added above are the only others in the table, so all remaining entries could
  // be taken.
  EXPECT_EQ(taken, INT32(kGuiTickerSlots) - 2);
}

// Logs its calls with their type and value.
class RecordingCallback : public CLoopCallback {
 public:
  RecordingCallback(EventLog *out, const char *n) : log(out), name(n) {}
  VOID OnLoopCallback(UINT32 type, UINT32 value) override {
    log->push_back(std::string(name) + " " + std::to_string(type) + "/" + std::to_string(value));
  }
  EventLog *log;
  const char *name;
};

TEST_F(ApplicationTest, LoopCallbacksRunByTypeInTableOrder) {
  RecordingCallback a(&log, "a"), b(&log, "b"), c(&log, "c");
  EXPECT_EQ(app->AddLoopCallback(&a, 7, 70), 2u) << "after the compositor's two";
  EXPECT_EQ(app->AddLoopCallback(&b, 8, 80), 3u);
  EXPECT_EQ(app->AddLoopCallback(&c, 7, 71), 4u);
  // Entries 2 and 4 have type 7 and run in that order; entry 3, of type 8, between them is
  // skipped.
  app->InvokeLoopCallbacks(7);
  EXPECT_EQ(log, (EventLog{"a 7/70", "c 7/71"}));
  for (UINT32 i = 5; i < kGuiLoopCallbackSlots; ++i) EXPECT_EQ(app->AddLoopCallback(&b, 9, i), i);
  EXPECT_EQ(app->AddLoopCallback(&b, 9, 99), kNoLoopCallback);
  // The animation pass runs only when asked for.
  RecordingCallback tick(&log, "tick");
  // The table is full, so entry 4 is rewritten in place. Only object and type change, and the
  // value 71 it was added with shows up again in the tick's log line.
  app->loopCallbacks[4].object = &tick;
  app->loopCallbacks[4].type = GUI_LOOP_ANIMATION_TICK;
  log.clear();
  RunPasses(2);
  EXPECT_TRUE(log.empty());
  app->animationRequest = 1;
  // Two passes but one tick: the request is used up by the pass that serves it.
  RunPasses(2);
  EXPECT_EQ(log, (EventLog{"tick 3/71"}));
  // Emptied because the callback is about to go out of scope, and its type is one that the loop
  // runs.
  app->loopCallbacks[4].object = nullptr;
}

// The page operation is a plain function pointer and cannot carry the fixture's log, so the log is
// reached through this global, set only while the test runs.
EventLog *gPageLog = nullptr;
// The page nodes are small numbers cast to pointers. They are logged and compared but never
// dereferenced.
VOID RecordGoToPage(PAGE_NODE *root, PAGE_NODE *item) {
  gPageLog->push_back("go " + std::to_string(reinterpret_cast<uintptr_t>(root)) + " " +
                      std::to_string(reinterpret_cast<uintptr_t>(item)));
  // A switch asked for while a page is shown is kept for the next pass.
  if (item == reinterpret_cast<PAGE_NODE *>(2)) {
    gPendingPageTarget = reinterpret_cast<PAGE_NODE *>(3);
    gPendingPageSwitch = 1;
  }
}

TEST_F(ApplicationTest, APendingPageSwitchGoesThroughThePageOperations) {
  gPageLog = &log;
  GUI_PAGE_OPERATIONS pages = {};
  pages.GoToPage = RecordGoToPage;
  gGuiPageOperations = &pages;
  gPendingPageTreeRoot = reinterpret_cast<PAGE_NODE *>(1);
  gPendingPageTarget = reinterpret_cast<PAGE_NODE *>(2);
  gPendingPageSwitch = 1;
  gModalExit = 1;
  app->RunModal();  // one pass: the modal exit is already asked for
  EXPECT_TRUE(log.empty()) << "a modal loop does no page switch";
  RunPasses(1);
  EXPECT_EQ(log, (EventLog{"go 1 2"}));
  // The first pass went to page 2, and that call asked for page 3. The loop has to clear the flag
  // before it calls out, or a request made inside the call would be lost.
  RunPasses(1);
  EXPECT_EQ(log, (EventLog{"go 1 2", "go 1 3"}));
  EXPECT_EQ(gPendingPageSwitch, 0);
  gGuiPageOperations = nullptr;
  gPendingPageSwitch = 1;
  RunPasses(1);
  EXPECT_EQ(gPendingPageSwitch, 0) << "without a page engine the request is dropped";
  gPageLog = nullptr;
}

TEST_F(ApplicationTest, QueuedFormUpdatesAreAppliedUnlessTheEngineDefersThem) {
  EFI_HII_HANDLE unknown = reinterpret_cast<EFI_HII_HANDLE>(uintptr_t(0x5000));
  ASSERT_EQ(OnHiiPackageNotify(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, unknown, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK),
            EFI_SUCCESS);
  ASSERT_EQ(gFormUpdatesPending, 1);
  gConfigCallOut = TRUE;
  // Both flags are needed to hold updates back. Further down this one is still set when the update
  // is applied, as only the call-out flag has been cleared.
  gFormUpdatesDeferred = 1;
  RunPasses(2);
  EXPECT_EQ(gFormUpdateQueue->Count, 1u) << "held back inside the engine's own call-out";
  gConfigCallOut = FALSE;
  gModalExit = 1;
  app->RunModal();
  EXPECT_EQ(gFormUpdateQueue->Count, 1u) << "not in a modal loop";
  RunPasses(1);
  EXPECT_EQ(gFormUpdateQueue->Count, 0u);
  EXPECT_EQ(gFormUpdatesPending, 0);
  gFormUpdatesDeferred = 0;
}

// A deferred call that logs its runs.
class LoggingCall : public CDeferredCall {
 public:
  explicit LoggingCall(EventLog *out) : log(out) {}
  VOID Invoke() override { log->push_back("deferred"); }
  EventLog *log;
};

TEST_F(ApplicationTest, RunModalEndsOnModalExitAndServicesThePointer) {
  LoggingCall *call = new LoggingCall(&log);
  uint32_t serviced = BoardPointerCallCounts().loop;
  int passes = 0;
  // The read hook runs once a pass, which makes it both the pass counter and the place to act from
  // inside the loop: it posts the call in the second pass and asks for the end in the third.
  reader->onRead = [&]() {
    if (++passes == 2) call->Post();
    if (passes == 3) gModalExit = 1;
  };
  gModalExit = 0;
  app->RunModal();
  reader->onRead = nullptr;
  EXPECT_EQ(passes, 3) << "the loop ends in the pass in which the flag is set";
  EXPECT_EQ(BoardPointerCallCounts().loop - serviced, 3u) << "the pointer device is serviced every modal pass";
  EXPECT_EQ(log, (EventLog{"deferred"})) << "deferred calls run in modal passes";

  gModalExit = 0;
  // The exit flag is clear here, so the single-pass flag alone must end the loop.
  gModalSinglePass = 1;
  passes = 0;
  reader->onRead = [&]() { ++passes; };
  app->RunModal();
  EXPECT_EQ(passes, 1) << "one pass to have the screen redrawn";
  gModalSinglePass = 0;

  // Left set on purpose: Run must go through its passes regardless of the flag that ends a modal
  // loop.
  gModalExit = 1;
  RunPasses(3);
  EXPECT_EQ(app->quit, 1) << "Run is ended by its own flag only";
  // The test's own reference is given up only after the last pass that could run the call.
  call->Release();
}

TEST_F(ApplicationTest, CancellingACaptureEndsThePressWithoutAClick) {
  FocusedBox();
  RecordingListener extra(&log);
  app->AddPointerListener(&extra);
  PointerTo(150, 150);
  Buttons(true, false);
  RunPasses(1);
  ASSERT_NE(dispatcher->captured, nullptr);
  log.clear();
  // Noted to show that cancelling ends the capture without overwriting where the press began.
  INT32 pressX = dispatcher->pressX;
  app->CancelPointerCapture();
  // The press is ended by a release at screen position 0,0. For the box at 100,100 that is
  // -100,-100, outside it, so no click can result. The dispatcher stands first in the table, so
  // the box hears of it before the extra listener.
  EXPECT_EQ(log, (EventLog{"box up -100,-100", "left-up 0,0"}));
  EXPECT_EQ(dispatcher->captured, nullptr);
  EXPECT_EQ(app->pointerListeners[0], dispatcher) << "the first listener stays";
  EXPECT_EQ(app->pointerListeners[1], nullptr) << "the others are dropped";
  EXPECT_EQ(dispatcher->pressX, pressX);
  log.clear();
  // The button is physically still down after the cancel. Its real release must not complete the
  // click either.
  Buttons(false, false);
  RunPasses(1);
  for (const std::string &line : log) EXPECT_EQ(line.find("click"), std::string::npos) << line;
}

}  // namespace
}  // namespace gui_test
