// The popup menu and the popup boot menu on the whole machine: the board's
// boot options, keys typed in virtual time, the box read back from the
// console, and the boot of the choice.
#include "boot_menu_fixture.h"

#include "hii_strings.h"
#include "hook_table.h"
#include "hooks.h"
#include "popup_menu.h"
#include "setup_string_ids.h"
#include "text_setup.h"
#include "uefi/protocols/simple_text_in.h"

// Opens the popup boot menu and the PopupMenu worker under it, feeds them keys and checks what the
// console and the globals hold afterwards. A typical test prepares its entries, queues keys with
// TypeKeys and then makes a call that returns once a key has closed the box. Snapshots of the open
// box therefore come from the TypeKeys callback, which runs with index i before key i takes
// effect. What is left after the call is the selection, gBootMenuChoice, gSetupRequested and the
// list of launches. The boot menu tests need BuildBootMenuList before the menu is shown, because
// it reads the entries from the options added before.
extern UINT64 gSetupHiiHandle;

namespace boot_menu_test {
namespace {

// Every console row as text.
std::vector<std::string> Screen() {
  // 31 rows cover the full height of the 100x31 layout that the boot menu switches to.
  std::vector<std::string> rows;
  for (uint32_t row = 0; row < 31; row++) rows.push_back(ConsoleRow(row));
  return rows;
}

// The row holding `text`, or -1.
int RowOf(const std::vector<std::string> &screen, const std::string &text) {
  // The first match from the top wins, so a text that may occur twice needs a longer search
  // string.
  for (size_t i = 0; i < screen.size(); i++) {
    if (screen[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

// The attribute of the cell where `text` starts on the console, or -1.
int AttributeOf(const std::string &text) {
  for (uint32_t row = 0; row < 31; row++) {
    std::string line = ConsoleRow(row);
    size_t at = line.find(text);
    if (at == std::string::npos) continue;
    // find() counts bytes, but the console is addressed by cell, and frame characters take several
    // bytes in UTF-8. With one three-byte border character and two spaces before the text, `at` is
    // 5; the walk goes through bytes 3, 4 and 5 and ends at column 3.
    uint32_t column = 0;
    for (size_t bytes = 0; bytes < at; column++) {
      unsigned char c = static_cast<unsigned char>(line[bytes]);
      // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, otherwise three,
      // which is enough for any 16-bit character.
      bytes += c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
    }
    return HostConsoleCell(column, row).attribute;
  }
  return -1;
}

// A global because the hook handler is a plain function with no context to count in; SetUp clears
// it for each test.
int gDefaultBoots;
UINT64 CountDefaultBoot(UINT64, UINT64) {
  gDefaultBoots++;
  return 0;
}

// Hook tables are flat arrays of UINT64, so function addresses have to be cast to fit a cell.
template <typename F>
UINT64 W(F *f) {
  return reinterpret_cast<UINT64>(f);
}

// Boot menu tests run in the post state in which the menu may be asked for, and may install a hook
// table of their own, which TearDown takes out again.
class PopupBootMenuTest : public BootMenuTest {
 protected:
  void SetUp() override {
    BootMenuTest::SetUp();
    gDefaultBoots = 0;
    // The post flow asks for the menu while it waits for the hotkeys.
    gPostState = 3;
  }
  void TearDown() override {
    // The active table is global state; left in place, it would go on counting default boots in
    // the next test.
    SetActiveHookTable(nullptr);
    BootMenuTest::TearDown();
  }
  // Only the default-boot hook, counted; the popup member is called directly.
  void CountDefaultBoots() {
    // Three cells make a row, the hook's id first, and the HOOK_TABLE_END row closes the list. The
    // array is static because the hook fires after this function has returned.
    static const UINT64 table[] = {HOOK_BEFORE_DEFAULT_BOOT, W(&CallHook), W(&CountDefaultBoot),
                                   HOOK_TABLE_END,           W(&EmptyHandler), 0};
    SetActiveHookTable(table);
  }
};

// Entries are numbered 0 Disk One, 1 Old Disk (disabled by the leading dash), 2 USB Stick, 3
// Network. Listed rows skip entry 1, so row 1 is entry 2; the test keeps these two numberings
// apart from the display through to the launch.
TEST_F(PopupBootMenuTest, ListsTheEnabledEntriesAndEnterSetupAndBootsTheChoiceThenTheOthers) {
  AddOptions({u"Disk One", u"-Old Disk", u"USB Stick", u"Network"});
  // A value other than zero is stored first, so that the zeros read back later prove the menu
  // cleared the variable.
  ASSERT_EQ(Store(u"BootFlow", BOOT_FLOW_VARIABLE_GUID, Bytes{7, 0, 0, 0}, EFI_VARIABLE_BOOTSERVICE_ACCESS),
            EFI_SUCCESS);
  ASSERT_EQ(BuildBootMenuList(), EFI_SUCCESS);
  std::vector<std::string> before, after;
  int highlightBefore = -1, highlightAfter = -1, otherAfter = -1;
  // At i == 0 the box is drawn and no key has been taken; at i == 1 Down has moved the focus and
  // Enter is still to come.
  TypeKeys({kDown, kEnter}, [&](size_t i) {
    if (i == 0) {
      before = Screen();
      highlightBefore = AttributeOf("Disk One");
    } else if (i == 1) {
      after = Screen();
      highlightAfter = AttributeOf("USB Stick");
      otherAfter = AttributeOf("Disk One");
    }
  });
  // The hook's member: no part of the system raises the hook, so the test
  // plays its caller.
  CallHook(HOOK_SHOW_BOOT_MENU, nullptr);
  StopKeys();
  ASSERT_FALSE(before.empty());
  const int title = RowOf(before, "Please select boot device:");
  const int disk = RowOf(before, "Disk One");
  ASSERT_GE(title, 0);
  EXPECT_EQ(disk, title + 2) << "the title band sits above the first item";
  EXPECT_EQ(RowOf(before, "USB Stick"), disk + 1) << "the disabled entry is not listed";
  EXPECT_EQ(RowOf(before, "Network"), disk + 2);
  EXPECT_EQ(RowOf(before, "Enter Setup"), disk + 3);
  EXPECT_EQ(RowOf(before, "Old Disk"), -1);
  // The legend only has to lie somewhere below the last item, but its three lines must follow each
  // other directly.
  const int legend = RowOf(before, "\xE2\x86\x91 and \xE2\x86\x93 to move selection");
  EXPECT_GT(legend, disk + 3);
  EXPECT_EQ(RowOf(before, "ENTER to select boot device"), legend + 1);
  EXPECT_EQ(RowOf(before, "ESC to boot using defaults"), legend + 2);
  EXPECT_EQ(highlightBefore, 0x0F) << "the first entry has the focus";
  EXPECT_EQ(highlightAfter, 0x0F) << "Down skips the entry that is not listed";
  EXPECT_NE(otherAfter, 0x0F);

  // Down moved from row 0 to row 1; with the disabled entry counted, that row is entry 2.
  EXPECT_EQ(gBootMenuChoice, 2) << "the entry index, not the row";
  EXPECT_EQ(gSetupRequested, 0);
  EXPECT_EQ(Stored(u"BootFlow", BOOT_FLOW_VARIABLE_GUID), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(gPendingBootFlow, 0u);
  EXPECT_EQ(RowOf(Screen(), "Please select boot device:"), -1) << "the box is gone";

  // The choice is started only here; until this call the menu has just recorded it. The order 2,
  // 0, 3 shows that the chosen entry is not tried a second time when its turn in the list comes.
  CallHook(HOOK_BOOT_MENU_CHOICE, BootMenuChoiceThenOthers);
  EXPECT_EQ(Launches(), (std::vector<uint16_t>{2, 0, 3})) << "the choice, then the other enabled entries";
  ASSERT_FALSE(HostBootImageRuns().empty());
  EXPECT_EQ(HostBootImageRuns()[0].bootCurrent, std::optional<uint16_t>(2));
}

TEST_F(PopupBootMenuTest, AChoiceThatBootsEndsTheMenu) {
  // The explicit EFI_SUCCESS sets these options apart from those of the test above, whose choice
  // came back and let the other entries run.
  AddOptions({u"Disk One", u"USB Stick"}, EFI_SUCCESS);
  ASSERT_EQ(BuildBootMenuList(), EFI_SUCCESS);
  TypeKeys({kDown, kEnter});
  ASSERT_EQ(ShowBootMenuPopup(0, 0), EFI_SUCCESS);
  CallHook(HOOK_BOOT_MENU_CHOICE, BootMenuChoiceThenOthers);
  ASSERT_FALSE(Launches().empty());
  EXPECT_EQ(Launches()[0], 1);
}

TEST_F(PopupBootMenuTest, EscLeavesWithoutABootAndRunsTheDefaultBootHook) {
  AddOptions({u"Disk One", u"USB Stick", u"Network"});
  ASSERT_EQ(BuildBootMenuList(), EFI_SUCCESS);
  CountDefaultBoots();
  // A stale choice is planted, so the 0 expected below can only come from the menu resetting it.
  gBootMenuChoice = 2;
  // Down first, so that Esc is pressed with an entry other than the first in focus and still must
  // not choose it.
  TypeKeys({kDown, kEsc});
  EXPECT_EQ(ShowBootMenuPopup(0, 0), EFI_ABORTED);
  EXPECT_EQ(gBootMenuChoice, 0);
  EXPECT_EQ(gSetupRequested, 0);
  EXPECT_EQ(gDefaultBoots, 1);
  EXPECT_TRUE(Launches().empty());
  // This test stores no BootFlow of its own, yet four zero bytes are expected: leaving by Esc
  // clears the request just as a choice does.
  EXPECT_EQ(Stored(u"BootFlow", BOOT_FLOW_VARIABLE_GUID), (Bytes{0, 0, 0, 0}));
}

TEST_F(PopupBootMenuTest, EnterSetupAsksForSetupAndBootsNothing) {
  AddOptions({u"Disk One", u"USB Stick"});
  ASSERT_EQ(BuildBootMenuList(), EFI_SUCCESS);
  // Stale again: choosing Enter Setup has to put the choice back to 0.
  gBootMenuChoice = 1;
  TypeKeys({kUp, kEnter});  // Up from the first item wraps to the last
  ASSERT_EQ(ShowBootMenuPopup(0, 0), EFI_SUCCESS);
  EXPECT_EQ(gSetupRequested, 1);
  EXPECT_EQ(gBootMenuChoice, 0);
  // Choice 0 is also the index of Disk One, so the choice alone cannot tell setup from a boot;
  // with setup requested nothing may be launched.
  BootMenuChoiceThenOthers(0, 0);
  EXPECT_TRUE(Launches().empty());
}

// What a replaced popup-menu member was given; it chooses item 1.
struct MenuCall {
  UINT16 titleId = 0, legendId = 0, count = 0;
  std::vector<UINT16> textIds;
};
// Global because the replaced member gets no context pointer from the test; the test using it
// clears the list first.
std::vector<MenuCall> gMenuCalls;
EFI_STATUS EFIAPI ChooseSecondItem(UINT64, UINT16 titleId, UINT16 legendId, POST_MENU_ITEM *items, UINT16 count,
                                   UINT16 *selection) {
  MenuCall call;
  call.titleId = titleId;
  call.legendId = legendId;
  call.count = count;
  // Only the ids are copied, as the item array belongs to the caller and need not outlive the
  // call.
  for (UINT16 i = 0; i < count; i++) call.textIds.push_back(items[i].TextId);
  gMenuCalls.push_back(call);
  *selection = 1;
  return EFI_SUCCESS;
}

// The popup boot menu is shown by the post manager's member of the moment
// (the graphical setup's own while it runs) in the 100-column layout.
TEST_F(PopupBootMenuTest, TheMenuGoesThroughThePostManagersMemberInUse) {
  AddOptions({u"Disk One", u"USB Stick", u"Network"});
  ASSERT_EQ(BuildBootMenuList(), EFI_SUCCESS);
  gMenuCalls.clear();
  ReplacePostManagerMember(POST_MANAGER_SHOW_POPUP_MENU, &ChooseSecondItem);
  // Starting from the 80x24 layout makes the check for 100x31 at the end meaningful: the menu
  // itself has to switch.
  gFrameLayout = gFrameLayout80x24;
  TypeKeys({kEsc});  // would close a text menu, had one come up
  ASSERT_EQ(ShowBootMenuPopup(0, 0), EFI_SUCCESS);
  StopKeys();
  ASSERT_EQ(gMenuCalls.size(), 1u);
  EXPECT_EQ(gMenuCalls[0].titleId, STR_SELECT_BOOT_DEVICE);
  EXPECT_EQ(gMenuCalls[0].legendId, STR_BOOT_MENU_LEGEND);
  ASSERT_EQ(gMenuCalls[0].count, 4u) << "three entries and Enter Setup";
  EXPECT_EQ(gMenuCalls[0].textIds[3], STR_ENTER_SETUP);
  EXPECT_EQ(gBootMenuChoice, 1) << "the second entry";
  EXPECT_EQ(gSetupRequested, 0);
  EXPECT_EQ(gFrameLayout, gFrameLayout100x31) << "the text screens' layout for 100 columns";
  EXPECT_EQ(gScreenColumns, 100u);
}

// The worker with items a driver lays out: texts added to the setup's
// strings, keys typed while it runs.
class PopupMenuTest : public BootMenuTest {
 protected:
  void SetUp() override {
    BootMenuTest::SetUp();
    // These tests call PopupMenu directly, without the boot menu around it, so the fixture starts
    // the text screen itself.
    StartTextScreen();
  }
  // Adds the text as a new string and returns an item carrying its id. The other fields stay zero,
  // so an item has no hotkey and no callback until the test sets one.
  POST_MENU_ITEM Item(const char16_t *text, UINT8 attribute = POST_MENU_SELECTABLE) {
    POST_MENU_ITEM item = {};
    item.TextId = static_cast<UINT16>(NewHiiStringAllLanguages(gSetupHiiHandle, text));
    item.Attribute = attribute;
    return item;
  }
};

TEST_F(PopupMenuTest, RefusesBadArgumentsAndMenusWithoutASelectableItem) {
  POST_MENU_ITEM items[2] = {Item(u"Grey A", POST_MENU_SHOWN_SKIPPED), Item(u"Grey B", POST_MENU_SHOWN_SKIPPED)};
  UINT16 selection = 0;
  EXPECT_EQ(PopupMenu(0, 0, 0, nullptr, 2, &selection), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PopupMenu(0, 0, 0, items, 2, nullptr), EFI_INVALID_PARAMETER);
  // Taken before the call, to show that a menu with only grey items leaves the console as it was.
  const std::vector<std::string> screen = Screen();
  EXPECT_EQ(PopupMenu(0, 0, 0, items, 2, &selection), EFI_UNSUPPORTED);
  EXPECT_EQ(Screen(), screen) << "nothing stays on screen";
  EXPECT_EQ(gOpenPopupMenus, 0u);
  // A text id of 1 hides an item whatever its attribute says.
  POST_MENU_ITEM marked[1] = {Item(u"Gone")};
  marked[0].TextId = POST_MENU_TEXT_NOT_SHOWN;
  EXPECT_EQ(PopupMenu(0, 0, 0, marked, 1, &selection), EFI_UNSUPPORTED);
  // The worker writes the attribute back into the caller's array, so items must be writable and
  // should not be reused as if unchanged.
  EXPECT_EQ(marked[0].Attribute, POST_MENU_NOT_SHOWN);
}

TEST_F(PopupMenuTest, OutOfMemoryReturnsBeforeAnythingIsDrawn) {
  POST_MENU_ITEM items[1] = {Item(u"Only")};
  UINT16 selection = 0;
  const std::vector<std::string> screen = Screen();
  // Each pass lets n allocations succeed and fails the next, so the four passes hit four different
  // points in the worker. The bound has to follow if the number of allocations made before drawing
  // changes.
  for (int64_t n = 0; n < 4; n++) {
    HostPoolFailAfter(n);
    EXPECT_EQ(PopupMenu(0, 0, 0, items, 1, &selection), EFI_OUT_OF_RESOURCES) << n;
    // Lifts the failure before the screen is read and compared.
    HostPoolFailAfter(-1);
    EXPECT_EQ(Screen(), screen) << n;
  }
}

TEST_F(PopupMenuTest, FocusStartsOnTheFirstSelectableItemAndSkipsGreyOnes) {
  POST_MENU_ITEM items[4] = {Item(u"Grey", POST_MENU_SHOWN_SKIPPED), Item(u"First"), Item(u"Also grey",
                             POST_MENU_SHOWN_SKIPPED), Item(u"Last")};
  UINT16 selection = 0;  // a grey item: the focus moves to "First"
  int first = -1;
  // Focus goes from grey item 0 to item 1 at opening; Down then passes grey item 2 and lands on 3,
  // which Enter picks.
  TypeKeys({kDown, kEnter}, [&](size_t i) {
    if (i == 0) first = AttributeOf("First");
  });
  ASSERT_EQ(PopupMenu(0, 0, 0, items, 4, &selection), EFI_SUCCESS);
  EXPECT_EQ(first, 0x0F);
  EXPECT_EQ(selection, 3) << "Down passes over the grey item";
}

TEST_F(PopupMenuTest, ExitKeysCloseTheMenuAndTakeEscsPlace) {
  // `selection` is checked for aborted menus too: in the first case Down moves to item 1 and the
  // exit key reports that position together with EFI_ABORTED.
  struct Case {
    const char *what;
    std::vector<HostKey> keys;
    EFI_STATUS status;
    UINT16 selection;
  } cases[] = {
      {"the exit key", {kDown, {0x0C, 0, 0, 0}}, EFI_ABORTED, 1},
      {"Esc is no way out with an exit key", {kEsc, kDown, kEnter}, EFI_SUCCESS, 1},
      {"an exit key's character alone is no exit", {{0, u'x', 0, 0}, kEnter}, EFI_SUCCESS, 0},
  };
  for (const Case &c : cases) {
    // Built afresh for each case, since the worker may change the items it is given.
    POST_MENU_ITEM items[3] = {Item(u"One"), Item(u"Two"), Item(u"F2 exit", POST_MENU_EXIT_KEY)};
    // The exit item is matched by scan code here and its character is 0. A typed 'x' has scan code
    // 0, so it matches neither and Enter still picks item 0.
    items[2].ScanCode = 0x0C;
    items[2].UnicodeChar = 0;
    UINT16 selection = 0;
    TypeKeys(c.keys);
    EXPECT_EQ(PopupMenu(0, 0, 0, items, 3, &selection), c.status) << c.what;
    StopKeys();
    EXPECT_EQ(selection, c.selection) << c.what;
    // Keys left unread by one case would be taken by the menu of the next, so the queue is
    // emptied.
    while (HostConsolePendingKeys() != 0) {
      EFI_INPUT_KEY drop;
      gST->ConIn->ReadKeyStroke(gST->ConIn, &drop);
    }
  }
}

// The hotkey alone closes the menu with index 2, with no Enter and no focus on the item; the
// snapshot shows that its text was never listed.
TEST_F(PopupMenuTest, AHiddenItemIsChosenByItsHotkey) {
  POST_MENU_ITEM items[3] = {Item(u"One"), Item(u"Two"), Item(u"Secret", POST_MENU_NOT_SHOWN)};
  items[2].UnicodeChar = u's';
  UINT16 selection = 0;
  std::vector<std::string> shown;
  TypeKeys({{0, u's', 0, 0}}, [&](size_t i) {
    if (i == 0) shown = Screen();
  });
  ASSERT_EQ(PopupMenu(0, 0, 0, items, 3, &selection), EFI_SUCCESS);
  EXPECT_EQ(selection, 2);
  EXPECT_EQ(RowOf(shown, "Secret"), -1);
  EXPECT_GE(RowOf(shown, "Two"), 0);
}

// Enables the grey item after it and marks itself grey: the menu rebuilds
// its list and, its focus now on a grey item, moves on.
EFI_STATUS EFIAPI EnableNext(VOID *context, POST_MENU_ITEM *items, UINT16 index, UINT8 action) {
  (*static_cast<int *>(context))++;
  // Fails the test if the callback is run for another reason than the selection of its item.
  EXPECT_EQ(action, ENGINE_ACTION_SELECT);
  // Touches the item after its own as well, so this callback must not be set on the last item of
  // an array.
  items[index].Attribute = POST_MENU_SHOWN_SKIPPED;
  items[index + 1].Attribute = POST_MENU_SELECTABLE;
  return EFI_SUCCESS;
}

// The first Enter runs the callback on item 0 and leaves the menu open. Item 0 is then grey and
// item 1 selectable, so the focus moves to 1 and the second Enter, on an item without a callback,
// returns it.
TEST_F(PopupMenuTest, ACallbackThatChangesTheItemsRebuildsTheList) {
  int calls = 0;
  POST_MENU_ITEM items[3] = {Item(u"Unlock"), Item(u"Locked", POST_MENU_SHOWN_SKIPPED), Item(u"Done")};
  items[0].Callback = EnableNext;
  items[0].Context = &calls;
  UINT16 selection = 0;
  int lockedAttribute = -1;
  TypeKeys({kEnter, kEnter}, [&](size_t i) {
    if (i == 1) lockedAttribute = AttributeOf("Locked");
  });
  ASSERT_EQ(PopupMenu(0, 0, 0, items, 3, &selection), EFI_SUCCESS);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lockedAttribute, 0x0F) << "the focus moved on to the item the callback enabled";
  EXPECT_EQ(selection, 1);
}

}  // namespace
}  // namespace boot_menu_test
