// Keyboard input: the scripted queue through WaitForKey, ReadKeyStroke and
// ReadKeyStrokeEx, key notification, and the console-control lock.
#include <functional>
#include <vector>

#include "console_fixture.h"
#include "uefi/protocols/console_control.h"
#include "uefi/protocols/simple_pointer.h"
#include "uefi/protocols/simple_text_in_ex.h"

namespace {

// Feeds scripted keys to the host console and reads them back as a firmware client would. The host
// calls fill one queue, which the simple and the extended input protocol both drain, and
// registered notify functions run as the keys are queued. Console control can lock the input, and
// keys are then taken as password attempts instead of reaching readers. Time is virtual: tests
// that wait for input arm a timer whose notify function delivers it, and waiting or polling moves
// the clock towards that timer.
class KeyInput : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    ASSERT_EQ(gBS->HandleProtocol(gST->ConsoleInHandle, &EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, (VOID **)&inEx),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->HandleProtocol(gST->ConsoleInHandle, &EFI_CONSOLE_CONTROL_PROTOCOL_GUID, (VOID **)&control),
              EFI_SUCCESS);
  }
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *inEx = nullptr;
  EFI_CONSOLE_CONTROL_PROTOCOL *control = nullptr;
};

// The context is the address of the key to queue, as given to CreateEvent, so that key has to stay
// alive until the event has fired or been closed.
VOID EFIAPI QueueKeyFromTimer(EFI_EVENT, VOID *context) { HostConsoleQueueKey(*static_cast<HostKey *>(context)); }

TEST_F(KeyInput, WaitForKeyReturnsOnceATimerHasQueuedAKey) {
  HostKey f2;
  f2.scanCode = SCAN_F2;
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, QueueKeyFromTimer, &f2, &timer), EFI_SUCCESS);
  uint64_t start = HostClockNow();
  // Timer periods count units of 100 ns, so this is half a second of virtual time.
  ASSERT_EQ(gBS->SetTimer(timer, TimerRelative, 5000000), EFI_SUCCESS);
  EXPECT_EQ(gBS->CheckEvent(in->WaitForKey), EFI_NOT_READY);
  // A wait on a single event can only report index 0, so starting from 99 shows that the call
  // really wrote the result.
  UINTN index = 99;
  ASSERT_EQ(gBS->WaitForEvent(1, &in->WaitForKey, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  EXPECT_GE(HostClockNow() - start, 5000000u) << "the wait ran the clock to the timer";
  EFI_INPUT_KEY key{};
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, SCAN_F2);
  EXPECT_EQ(key.UnicodeChar, 0);
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
  EXPECT_EQ(gBS->CheckEvent(in->WaitForKey), EFI_NOT_READY) << "no longer signalled once the queue is empty";
  gBS->CloseEvent(timer);
}

TEST_F(KeyInput, KeysComeOutInOrderWithTheirStates) {
  struct Case {
    // The braces give the scan code, the character, the shift state and the toggle state, in this
    // order.
    HostKey key;
    // What the reader should see: the queued bits plus the valid bit. The console adds that bit
    // even when no modifier is held, as the first row shows with a queued state of 0.
    UINT32 shift;
    UINT8 toggle;
  } cases[] = {
      {{0, u'a', 0, 0}, EFI_SHIFT_STATE_VALID, EFI_TOGGLE_STATE_VALID},
      {{0, u'A', EFI_LEFT_SHIFT_PRESSED, EFI_CAPS_LOCK_ACTIVE}, EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED,
       EFI_TOGGLE_STATE_VALID | EFI_CAPS_LOCK_ACTIVE},
      {{SCAN_DELETE, 0, EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_ALT_PRESSED, 0},
       EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_ALT_PRESSED, EFI_TOGGLE_STATE_VALID},
      {{SCAN_ESC, 0, EFI_RIGHT_SHIFT_PRESSED, EFI_NUM_LOCK_ACTIVE}, EFI_SHIFT_STATE_VALID | EFI_RIGHT_SHIFT_PRESSED,
       EFI_TOGGLE_STATE_VALID | EFI_NUM_LOCK_ACTIVE},
  };
  // All keys are queued before the first read, so the second loop also proves that the first one
  // in is the first one out.
  for (const Case &c : cases) HostConsoleQueueKey(c.key);
  EXPECT_EQ(gBS->CheckEvent(inEx->WaitForKeyEx), EFI_SUCCESS);
  for (const Case &c : cases) {
    EFI_KEY_DATA data{};
    ASSERT_EQ(inEx->ReadKeyStrokeEx(inEx, &data), EFI_SUCCESS);
    EXPECT_EQ(data.Key.ScanCode, c.key.scanCode);
    EXPECT_EQ(data.Key.UnicodeChar, c.key.unicodeChar);
    EXPECT_EQ(data.KeyState.KeyShiftState, c.shift);
    EXPECT_EQ(data.KeyState.KeyToggleState, c.toggle);
  }
  EFI_KEY_DATA data{};
  EXPECT_EQ(inEx->ReadKeyStrokeEx(inEx, &data), EFI_NOT_READY);
  EXPECT_EQ(inEx->ReadKeyStrokeEx(inEx, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(in->ReadKeyStroke(in, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(KeyInput, PartialKeysReachOnlyReadersThatExposeThem) {
  HostKey partial;
  // A partial key carries modifier state but neither a scan code nor a character.
  partial.shiftState = EFI_LEFT_SHIFT_PRESSED;
  HostKey x;
  x.unicodeChar = u'x';
  HostConsoleQueueKey(partial);
  EXPECT_EQ(gBS->CheckEvent(in->WaitForKey), EFI_NOT_READY) << "a partial key alone wakes no reader";
  HostConsoleQueueKey(x);
  EFI_INPUT_KEY key{};
  // The partial key was queued first, yet the read passes over it and returns the x behind it.
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'x');

  // The exposed bit makes partial keys visible to readers. It has to come with the valid bit,
  // since a state without that bit is refused, as the caps-lock value further down shows.
  EFI_KEY_TOGGLE_STATE expose = EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED;
  ASSERT_EQ(inEx->SetState(inEx, &expose), EFI_SUCCESS);
  HostConsoleQueueKey(partial);
  EXPECT_EQ(gBS->CheckEvent(inEx->WaitForKeyEx), EFI_SUCCESS);
  EFI_KEY_DATA data{};
  ASSERT_EQ(inEx->ReadKeyStrokeEx(inEx, &data), EFI_SUCCESS);
  EXPECT_EQ(data.Key.ScanCode, 0);
  EXPECT_EQ(data.Key.UnicodeChar, 0);
  EXPECT_EQ(data.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED);
  // The toggle word reports the exposed setting back, although the queued key had no toggle bits.
  EXPECT_EQ(data.KeyState.KeyToggleState, EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED);

  EFI_KEY_TOGGLE_STATE noValidBit = EFI_CAPS_LOCK_ACTIVE;
  EXPECT_EQ(inEx->SetState(inEx, &noValidBit), EFI_UNSUPPORTED);
  EXPECT_EQ(inEx->SetState(inEx, nullptr), EFI_INVALID_PARAMETER);
}

// A key notify function receives the key and no context, so its record has to live outside the
// test. The test clears it first, because it would otherwise keep entries when the test is
// repeated in one process.
std::vector<EFI_KEY_DATA> gNotified;
EFI_STATUS EFIAPI RecordKey(EFI_KEY_DATA *key) {
  gNotified.push_back(*key);
  return EFI_SUCCESS;
}
// Does the same as RecordKey under another address, so the two registrations differ in their
// function as well as in their key.
EFI_STATUS EFIAPI RecordKeyToo(EFI_KEY_DATA *key) { return RecordKey(key); }

TEST_F(KeyInput, KeyNotificationsMatchKeyAndValidStateWords) {
  gNotified.clear();
  EFI_KEY_DATA shiftedA{};
  shiftedA.Key.UnicodeChar = u'A';
  // With its valid bit set, the shift word takes part in the match. The toggle word stays 0 and is
  // therefore ignored, as are both state words of anyF1, which is why F1 with right Alt still
  // matches.
  shiftedA.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED;
  EFI_KEY_DATA anyF1{};
  anyF1.Key.ScanCode = SCAN_F1;
  VOID *hA = nullptr, *hF1 = nullptr, *again = nullptr;
  ASSERT_EQ(inEx->RegisterKeyNotify(inEx, &shiftedA, RecordKey, &hA), EFI_SUCCESS);
  ASSERT_EQ(inEx->RegisterKeyNotify(inEx, &anyF1, RecordKeyToo, &hF1), EFI_SUCCESS);
  EXPECT_NE(hA, hF1);
  ASSERT_EQ(inEx->RegisterKeyNotify(inEx, &shiftedA, RecordKey, &again), EFI_SUCCESS);
  EXPECT_EQ(again, hA) << "same key and function keep their handle";

  HostConsoleQueueKey({0, u'A', 0, EFI_CAPS_LOCK_ACTIVE});  // shift state differs
  EXPECT_TRUE(gNotified.empty());
  HostConsoleQueueKey({0, u'A', EFI_LEFT_SHIFT_PRESSED, 0});
  HostConsoleQueueKey({SCAN_F1, 0, EFI_RIGHT_ALT_PRESSED, 0});  // state not asked for
  // This stops the test on a wrong size, since indexing a shorter vector below would be undefined
  // behaviour.
  ASSERT_EQ(gNotified.size(), 2u);
  EXPECT_EQ(gNotified[0].Key.UnicodeChar, u'A');
  EXPECT_EQ(gNotified[1].Key.ScanCode, SCAN_F1);
  // The A that matched no registration counts as well, which makes three.
  EXPECT_EQ(HostConsolePendingKeys(), 3u) << "notified keys still reach readers";

  ASSERT_EQ(inEx->UnregisterKeyNotify(inEx, hA), EFI_SUCCESS);
  HostConsoleQueueKey({0, u'A', EFI_LEFT_SHIFT_PRESSED, 0});
  EXPECT_EQ(gNotified.size(), 2u);
  // The handle was given out twice, but the repeated registration added no second entry, so a
  // single unregister ends it.
  EXPECT_EQ(inEx->UnregisterKeyNotify(inEx, hA), EFI_INVALID_PARAMETER);
  // This value was never given out, so a handle has to be looked up among the registered ones and
  // cannot simply be followed as a pointer.
  EXPECT_EQ(inEx->UnregisterKeyNotify(inEx, reinterpret_cast<VOID *>(0x1234)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(inEx->RegisterKeyNotify(inEx, &anyF1, nullptr, &again), EFI_INVALID_PARAMETER);
  EXPECT_EQ(inEx->RegisterKeyNotify(inEx, nullptr, RecordKey, &again), EFI_INVALID_PARAMETER);
}

TEST_F(KeyInput, ResetFlushesQueuedKeysUnlessAskedToKeepThem) {
  // Both interfaces flush, whatever the extended-verification flag says.
  for (bool extended : {false, true}) {
    HostConsoleQueueText(u"ab");
    ASSERT_EQ(extended ? inEx->Reset(inEx, TRUE) : in->Reset(in, FALSE), EFI_SUCCESS);
    EXPECT_EQ(HostConsolePendingKeys(), 0u) << (extended ? "Input Ex" : "Simple Text Input");
    EFI_INPUT_KEY key{};
    EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
  }
  // One reset came through each interface, and both go into the same counter.
  EXPECT_EQ(HostConsoleInputResetCount(), 2u);

  // A script that queues its keys before the code under test starts.
  HostFirmwareStop();
  ASSERT_NE(HostFirmwareStart(), nullptr);
  // The option takes effect at install time, hence the restart before it. Install also fetches the
  // input protocol anew from the system table, while inEx and control were looked up in the
  // stopped firmware and are not used from here on.
  options.resetFlushesKeys = false;
  Install();
  HostConsoleQueueText(u"ab");
  ASSERT_EQ(in->Reset(in, FALSE), EFI_SUCCESS);
  EXPECT_EQ(HostConsolePendingKeys(), 2u);
}

TEST_F(KeyInput, LockedInputIsTakenAsPasswordUntilItMatches) {
  ASSERT_EQ(control->LockStdIn(control, const_cast<CHAR16 *>(u"secret")), EFI_SUCCESS);
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode;
  BOOLEAN gop = FALSE, locked = FALSE;
  ASSERT_EQ(control->GetMode(control, &mode, &gop, &locked), EFI_SUCCESS);
  EXPECT_TRUE(locked);
  EXPECT_TRUE(gop);

  HostConsoleQueueText(u"wrong\rx");
  EFI_INPUT_KEY key{};
  // Enter closes the attempt "wrong", which does not match, and the x starts the next one. None of
  // these keys gets through to the reader.
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
  EXPECT_EQ(gBS->CheckEvent(in->WaitForKey), EFI_NOT_READY);
  EXPECT_TRUE(HostConsoleStdInLocked());

  // Backspace edits the attempt; the stray "x" above began it.
  HostConsoleQueueText(u"\b\bsecrex\bt\rz");
  // The first backspace removes the stray x and the second finds the attempt already empty, which
  // does no harm. Then "secrex" loses its last letter, the t makes it "secret", and Enter unlocks.
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'z') << "keys after the unlocking Enter are delivered";
  EXPECT_FALSE(HostConsoleStdInLocked());

  std::u16string tooLong(81, u'p');
  EXPECT_EQ(control->LockStdIn(control, const_cast<CHAR16 *>(tooLong.c_str())), EFI_INVALID_PARAMETER);
  EXPECT_EQ(control->LockStdIn(control, nullptr), EFI_INVALID_PARAMETER);
  // The refused calls, one with 81 characters and one with a null password, must not lock the
  // input as a side effect.
  EXPECT_FALSE(HostConsoleStdInLocked());
}

TEST_F(KeyInput, ConsoleControlSwitchesScreenMode) {
  struct Case {
    EFI_CONSOLE_CONTROL_SCREEN_MODE mode;
    EFI_STATUS status;
    // The screen mode expected after the call. The refused value in the second row leaves the
    // graphics mode set by the first, so the rows depend on their order.
    EFI_CONSOLE_CONTROL_SCREEN_MODE after;
  } cases[] = {{EfiConsoleControlScreenGraphics, EFI_SUCCESS, EfiConsoleControlScreenGraphics},
               {EfiConsoleControlScreenMaxValue, EFI_INVALID_PARAMETER, EfiConsoleControlScreenGraphics},
               {EfiConsoleControlScreenText, EFI_SUCCESS, EfiConsoleControlScreenText}};
  for (const Case &c : cases) {
    EXPECT_EQ(control->SetMode(control, c.mode), c.status);
    EFI_CONSOLE_CONTROL_SCREEN_MODE mode;
    // The last two results are optional and may be null, but the mode is not: the call after the
    // loop passes null for it and is refused.
    ASSERT_EQ(control->GetMode(control, &mode, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(mode, c.after);
    EXPECT_EQ(HostConsoleScreenMode(), c.after);
  }
  EXPECT_EQ(control->GetMode(control, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// Ignores the context, which the loop below passes to each deliver function alike. The movement is
// what lets the next GetState succeed and so ends the polling.
VOID EFIAPI MovePointerFromTimer(EFI_EVENT, VOID *) { HostPointerMove(3, 0); }

// A loop that only polls (a hotkey wait, a pointer wait) ends once a timer
// delivers input: every read costs a poll's virtual time.
TEST_F(KeyInput, PollingReadsMoveVirtualTimeSoTimersFire) {
  EFI_SIMPLE_POINTER_PROTOCOL *pointer = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&EFI_SIMPLE_POINTER_PROTOCOL_GUID, nullptr, (VOID **)&pointer), EFI_SUCCESS);
  HostKey f8;
  f8.scanCode = SCAN_F8;
  struct Case {
    const char *name;
    EFI_EVENT_NOTIFY deliver;
    // Returns true once the input has arrived. It is a std::function because the lambdas capture
    // the protocol pointers; deliver is called by the firmware and has to be a plain function, so
    // its key travels through the event context.
    std::function<bool()> read;
  } cases[] = {
      {"ReadKeyStroke", QueueKeyFromTimer, [&] { EFI_INPUT_KEY key{}; return in->ReadKeyStroke(in, &key) == EFI_SUCCESS; }},
      {"ReadKeyStrokeEx", QueueKeyFromTimer,
       [&] { EFI_KEY_DATA key{}; return inEx->ReadKeyStrokeEx(inEx, &key) == EFI_SUCCESS; }},
      {"pointer GetState", MovePointerFromTimer,
       [&] { EFI_SIMPLE_POINTER_STATE state{}; return pointer->GetState(pointer, &state) == EFI_SUCCESS; }},
  };
  for (const Case &c : cases) {
    EFI_EVENT timer = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, c.deliver, &f8, &timer), EFI_SUCCESS);
    // The timer falls due after the cost of 50 polls. A read moves the clock before it looks for
    // input, so the fiftieth read fires the timer and already finds the key. If the time were
    // added after the look, it would take 51.
    ASSERT_EQ(gBS->SetTimer(timer, TimerRelative, 50 * kHostPollCost), EFI_SUCCESS);
    uint64_t start = HostClockNow();
    // Starts at 1 because the read that succeeds ends the loop without reaching the increment. The
    // limit of 1000 keeps the test from hanging if the timer never fires.
    uint32_t reads = 1;
    while (!c.read() && reads < 1000) reads++;
    EXPECT_EQ(reads, 50u) << c.name << ": the fiftieth read sees the input";
    EXPECT_EQ(HostClockNow() - start, 50 * kHostPollCost) << c.name;
    gBS->CloseEvent(timer);
  }
}

}  // namespace
