// The text-mode object model: creation and teardown through the method
// tables, slots replaced at run time reaching the heirs, the input record
// with its ticks and key reads, hotkeys and hotclicks.
#include "board_input.h"
#include "engine_utility.h"
#include "object_model.h"
#include "text_ui_fixture.h"

namespace {

// Drives the object classes as their callers do: each object comes from a global method table, is
// used through the table pointer it carries, and goes back through Destroy. SetUp notes how many
// pool blocks are in use and TearDown expects the same number, so a test has to destroy whatever
// it creates. The method tables are shared by the whole process, which means a replaced slot must
// be put back before the test ends. Plain callback functions cannot see the fixture, so they
// report through file-level counters.
class ObjectModelTest : public TextUiTest {
 protected:
  void SetUp() override {
    TextUiTest::SetUp();
    ASSERT_EQ(BoardInputInstall(), EFI_SUCCESS);
    // Taken after the base set-up and the board input have made their own allocations, so that
    // these do not count as leaks of the test.
    blocksAtStart_ = HostPoolAllocationCount();
  }
  void TearDown() override {
    // Compared before the base class tears down, while the set-up's own blocks are still part of
    // the count as they were in the baseline.
    EXPECT_EQ(HostPoolAllocationCount(), blocksAtStart_) << "pool blocks leaked";
    TextUiTest::TearDown();
  }
  uint64_t blocksAtStart_ = 0;
};

TEST_F(ObjectModelTest, EveryClassCreatesAndDestroysThroughItsTable) {
  const struct {
    const char *name;
    const OBJECT_METHODS *table;
  } kClasses[] = {{"object", &gObjectMethods},
                  {"control", &gControlMethods},
                  {"hotkey", &gHotkeyMethods},
                  {"hotclick", &gHotclickMethods}};
  for (const auto &c : kClasses) {
    OBJECT *object = nullptr;
    ASSERT_EQ(c.table->Create(&object), EFI_SUCCESS) << c.name;
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Methods, c.table) << c.name;
    // Draw must already succeed on an object that was created but never initialized.
    EXPECT_EQ(object->Methods->Draw(object), EFI_SUCCESS) << c.name;
    EXPECT_EQ(object->Methods->Destroy(object, TRUE), EFI_SUCCESS) << c.name;

    // With 0 allocations allowed the very next one fails, which drives Create into its
    // out-of-memory path.
    HostPoolFailAfter(0);
    // Cleared because it still holds the address of the destroyed object; the null check below
    // would otherwise say nothing about the failed Create.
    object = nullptr;
    EXPECT_EQ(c.table->Create(&object), EFI_OUT_OF_RESOURCES) << c.name;
    EXPECT_EQ(object, nullptr) << c.name;
    // Lifts the limit again; left in place, it would make the first Create of the next class fail.
    HostPoolFailAfter(-1);
  }
  // Destroying a null object counts as success, so teardown code may call it without a check.
  EXPECT_EQ(gObjectMethods.Destroy(nullptr, TRUE), EFI_SUCCESS);
  EXPECT_EQ(gControlMethods.Destroy(nullptr, TRUE), EFI_SUCCESS);
}

int gDrawCalls;
// Ignores its object, so it can stand in for the Draw of whichever class the call comes through.
EFI_STATUS CountingDraw(OBJECT *) {
  gDrawCalls++;
  return EFI_SUCCESS;
}
int gPositionCalls;
// Does not store the coordinates; the counter is the one trace a call leaves.
EFI_STATUS CountingPosition(CONTROL *, UINT16, UINT16) {
  gPositionCalls++;
  return EFI_SUCCESS;
}

// Both objects exist before the slot changes, and the change touches the base table alone. The
// heirs can show it only if their inherited slot goes to the base table at call time instead of
// keeping the function it had at creation.
TEST_F(ObjectModelTest, ASlotReplacedAtRunTimeReachesEveryHeir) {
  OBJECT *hotkey = nullptr, *control = nullptr;
  ASSERT_EQ(gHotkeyMethods.Create(&hotkey), EFI_SUCCESS);
  ASSERT_EQ(gControlMethods.Create(&control), EFI_SUCCESS);
  const auto savedDraw = gObjectMethods.Draw;
  gObjectMethods.Draw = CountingDraw;
  gDrawCalls = 0;
  hotkey->Methods->Draw(hotkey);
  control->Methods->Draw(control);
  EXPECT_EQ(gDrawCalls, 2) << "hotkey and control inherit Draw from the object";
  // The count staying at 2 after the next Draw shows that putting the slot back reaches the heirs
  // just as the replacement did.
  gObjectMethods.Draw = savedDraw;
  control->Methods->Draw(control);
  EXPECT_EQ(gDrawCalls, 2);

  // A class's own slot stays its own.
  const auto savedPosition = gControlMethods.SetPosition;
  gControlMethods.SetPosition = CountingPosition;
  // The cast relies on the OBJECT being the first thing inside a CONTROL, which is how heirs are
  // passed around as plain objects.
  CONTROL *c = reinterpret_cast<CONTROL *>(control);
  ControlMethods(c)->SetPosition(c, 1, 2);
  EXPECT_EQ(gPositionCalls, 1);
  gControlMethods.SetPosition = savedPosition;
  // With the real method back, 4 and 5 land in Left and Top, which the counting version would have
  // left alone.
  ControlMethods(c)->SetPosition(c, 4, 5);
  EXPECT_EQ(c->Left, 4);
  EXPECT_EQ(c->Top, 5);
  hotkey->Methods->Destroy(hotkey, TRUE);
  control->Methods->Destroy(control, TRUE);
}

// Initialize is tried three times on one object, with one more requirement met each time: first
// neither statement nor flag, then a statement, then both. A refusal must therefore leave the
// object fit for another attempt.
TEST_F(ObjectModelTest, ControlKeepsItsQuestionAndGeometry) {
  OBJECT *object = nullptr;
  ASSERT_EQ(gControlMethods.Create(&object), EFI_SUCCESS);
  CONTROL *control = reinterpret_cast<CONTROL *>(object);
  CONTROL_INFO info{};
  info.QuestionId = 0x1234;
  EXPECT_EQ(object->Methods->Initialize(object, &info), EFI_UNSUPPORTED) << "no statement";
  info.Statement = 0x1000;
  EXPECT_EQ(object->Methods->Initialize(object, &info), EFI_UNSUPPORTED) << "flag bit 0 clear";
  info.Flags = CONTROL_FLAG_PARSED;
  EXPECT_EQ(object->Methods->Initialize(object, &info), EFI_SUCCESS);
  EXPECT_EQ(control->ControlInfo.QuestionId, 0x1234);
  ControlMethods(control)->SetDimensions(control, 30, 2);
  ControlMethods(control)->SetAttributes(control, 0x1F, 0x70);
  ControlMethods(control)->SetAttributes(control, 0, 0x10);  // 0 keeps the foreground
  EXPECT_EQ(control->Width, 30);
  EXPECT_EQ(control->Height, 2);
  EXPECT_EQ(control->Foreground, 0x1F);
  EXPECT_EQ(control->Background, 0x10);
  // A plain control offers no focus, height or action handling of its own and answers
  // EFI_UNSUPPORTED; a class such as the popup string supplies working versions.
  EXPECT_EQ(ControlMethods(control)->SetFocus(control, TRUE), EFI_UNSUPPORTED);
  UINT16 height = 0;
  EXPECT_EQ(ControlMethods(control)->GetControlHeight(control, nullptr, &height), EFI_UNSUPPORTED);
  ACTION_DATA action{};
  EXPECT_EQ(object->Methods->HandleAction(object, &action), EFI_UNSUPPORTED);
  object->Methods->Destroy(object, TRUE);
}

// One record is read again and again, with the virtual clock moved by hand between reads.
// GetAction keeps offering the event it holds until ClearAction, and due ticks win over a key that
// is already waiting.
TEST_F(ObjectModelTest, ActionDataGivesTicksBeforeKeysAndKeepsAPendingEvent) {
  ACTION_DATA *action = nullptr;
  ASSERT_EQ(gActionDataMethods.Create(&action), EFI_SUCCESS);
  // Nothing queued: the read waits 50 ms of virtual time and finds nothing.
  uint64_t before = HostClockNow();
  EXPECT_EQ(action->Methods->GetAction(action), EFI_UNSUPPORTED);
  EXPECT_EQ(action->Source, ACTION_SOURCE_NONE);
  // The clock counts units of 100 ns, so 50 ms are 500000.
  EXPECT_GE(HostClockNow() - before, 500000u);

  HostConsoleQueueKey({0, u'a', 0, 0});
  // The 50 ms spent in the empty read and the 300 ms added here make up the 350 ms.
  HostClockAdvance(3000000);  // 350 ms since the timer started: three ticks, while the key waits
  ASSERT_EQ(action->Methods->GetAction(action), EFI_SUCCESS);
  EXPECT_EQ(action->Source, ACTION_SOURCE_TIMER);
  EXPECT_EQ(action->Event.Ticks, 3u);
  // The ticks have moved into the event, so the counter starts again from zero and they are not
  // reported twice.
  EXPECT_EQ(action->TickCounter, 0u);
  // Pending until cleared: offered again unchanged.
  ASSERT_EQ(action->Methods->GetAction(action), EFI_SUCCESS);
  EXPECT_EQ(action->Source, ACTION_SOURCE_TIMER);
  // Without this the next read would return the same ticks and the waiting key would not be
  // reached.
  action->Methods->ClearAction(action);
  ASSERT_EQ(action->Methods->GetAction(action), EFI_SUCCESS);
  EXPECT_EQ(action->Source, ACTION_SOURCE_KEY);
  EXPECT_EQ(action->Event.Key.UnicodeChar, u'a');
  action->Methods->ClearAction(action);

  // Only the first key of a burst counts.
  HostConsoleQueueText(u"xyz");
  ASSERT_EQ(action->Methods->GetAction(action), EFI_SUCCESS);
  EXPECT_EQ(action->Event.Key.UnicodeChar, u'x');
  // The read returned x and threw y and z away with it, leaving nothing for a later read.
  EXPECT_EQ(HostConsolePendingKeys(), 0u);
  action->Methods->Destroy(action, TRUE);
}

int gFired;
VOID *gFiredContainer;
// Keeps the container so that a test can check that the pointer given to SetCallback comes back
// unchanged.
VOID CountFire(VOID *container, OBJECT *, VOID *) {
  gFired++;
  gFiredContainer = container;
}

// The hotkey is set up once and offered a series of records. A match calls the callback once,
// returns EFI_SUCCESS and empties the record; a mismatch leaves the record as it was for the next
// handler.
TEST_F(ObjectModelTest, HotkeyFiresOnItsKeyWithAMatchingShiftState) {
  OBJECT *hotkey = nullptr;
  ASSERT_EQ(gHotkeyMethods.Create(&hotkey), EFI_SUCCESS);
  KEY_DATA_RECORD f5 = {};
  f5.ScanCode = 0x0F;
  f5.ShiftState = 0x0C;  // either control key
  // A hotkey takes a key record as its Initialize argument, where a control takes a CONTROL_INFO.
  ASSERT_EQ(hotkey->Methods->Initialize(hotkey, &f5), EFI_SUCCESS);
  int container = 0;
  hotkey->Methods->SetCallback(hotkey, &container, CountFire, nullptr);
  // In 0x80000004 the top bit is set besides the control bit and must not spoil the match. 0x0D is
  // 0x0C with bit 0 added, and that one extra modifier is enough to refuse the key.
  const struct {
    UINT16 source, scan;
    CHAR16 ch;
    UINT32 shift;
    bool fires;
  } kCases[] = {
      {ACTION_SOURCE_KEY, 0x0F, 0, 0x80000004, true},   // right control
      {ACTION_SOURCE_KEY, 0x0F, 0, 0x08, true},         // left control
      {ACTION_SOURCE_KEY, 0x0F, 0, 0x0C, true},
      {ACTION_SOURCE_KEY, 0x0F, 0, 0, false},           // no control
      {ACTION_SOURCE_KEY, 0x0F, 0, 0x0D, false},        // and a shift
      {ACTION_SOURCE_KEY, 0x10, 0, 0x08, false},
      {ACTION_SOURCE_TIMER, 0x0F, 0, 0x08, false},
  };
  for (const auto &c : kCases) {
    gFired = 0;
    ACTION_DATA action{};
    // The record is built on the stack and not by Create, so its method table has to be filled in
    // by hand.
    action.Methods = &gActionDataMethods;
    action.Source = c.source;
    action.Event.Key.ScanCode = c.scan;
    action.Event.Key.UnicodeChar = c.ch;
    action.Event.Key.ShiftState = c.shift;
    EFI_STATUS status = hotkey->Methods->HandleAction(hotkey, &action);
    EXPECT_EQ(status, c.fires ? EFI_SUCCESS : EFI_UNSUPPORTED) << std::hex << c.shift;
    EXPECT_EQ(gFired, c.fires ? 1 : 0) << std::hex << c.shift;
    // The braces give both branches the same 16-bit type for the comparison with Source.
    EXPECT_EQ(action.Source, c.fires ? UINT16{ACTION_SOURCE_NONE} : UINT16{c.source}) << "consumed only when taken";
  }
  EXPECT_EQ(gFiredContainer, &container);
  hotkey->Methods->Destroy(hotkey, TRUE);
}

TEST_F(ObjectModelTest, HotclickNeedsAPageThatTakesClicks) {
  OBJECT *hotclick = nullptr;
  ASSERT_EQ(gHotclickMethods.Create(&hotclick), EFI_SUCCESS);
  // The values are all different, so a field copied from the wrong place would show: 65 has to
  // arrive in Right and 0x55 in Flag.
  HOTCLICK_ROW row = {1, 3, 65, 29, CountFire, 0x55};
  ASSERT_EQ(hotclick->Methods->Initialize(hotclick, &row), EFI_SUCCESS);
  const HOTCLICK *h = reinterpret_cast<const HOTCLICK *>(hotclick);
  EXPECT_EQ(h->Right, 65u);
  EXPECT_EQ(h->Flag, 0x55u);
  ACTION_DATA action{};
  action.Methods = &gActionDataMethods;
  action.Source = ACTION_SOURCE_POINTER;
  action.Event.Pointer = {10, 10, 1};
  // No text-mode application runs, so no page takes the click.
  EXPECT_EQ(hotclick->Methods->HandleAction(hotclick, &action), EFI_UNSUPPORTED);
  hotclick->Methods->Destroy(hotclick, TRUE);
}

}  // namespace
