// The boot menu on the whole machine: the list and its count variable, the
// "BBS MENU" screen driven by typed keys, and the boot of the choice
// followed by the other enabled entries; the boot-manager actions' boxes
// through the post manager and the disk-security record.
#include "boot_menu_fixture.h"
#include "uefi/protocols/console_control.h"

#include "hdd_security.h"
#include "hdd_security_sim.h"
#include "hook_table.h"
#include "hooks.h"
#include "variable_cache.h"

namespace boot_menu_test {
namespace {

constexpr EFI_GUID kBootNowCountGuid = BOOT_NOW_COUNT_VARIABLE_GUID;

// A leading '-' in a name given to AddOptions marks the entry inactive and is not part of the
// name, so item 1 is expected as "Old Disk". Inactive entries still get an item, which is why the
// count is 3 and not 2.
TEST_F(BootMenuTest, ListHasOneItemAnEntryAndCountsThemInBootNowCount) {
  AddOptions({u"Disk One", u"-Old Disk", u"USB Stick"});
  ASSERT_EQ(BuildBootMenuList(), EFI_SUCCESS);
  ASSERT_EQ(gBootMenuItemCount, 3u);
  const char16_t *names[] = {u"Disk One", u"Old Disk", u"USB Stick"};
  for (UINT32 i = 0; i < 3; i++) {
    EXPECT_EQ(std::u16string(gBootMenuItems[i].Name), names[i]);
    EXPECT_EQ(gBootMenuItems[i].EntryIndex, i);
  }
  uint32_t attributes = 0;
  // The count is stored as two bytes, low byte first, so 3 reads back as {3, 0}. The attributes
  // are boot-service access alone: the variable is volatile and gone after a reset.
  EXPECT_EQ(Stored(u"BootNowCount", kBootNowCountGuid, &attributes), (Bytes{3, 0}));
  EXPECT_EQ(attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS);
  EXPECT_EQ(gScreenColumns, 100u);
  EXPECT_EQ(gScreenRows, 31u);
}

TEST_F(BootMenuTest, CountWrittenByAnotherDriverIsClampedToTheEntries) {
  AddOptions({u"Disk One", u"USB Stick"});
  // Stored again with other attributes, so the menu's own write is refused
  // and the old count is what it reads back.
  ASSERT_EQ(Store(u"BootNowCount", kBootNowCountGuid, Bytes{}, EFI_VARIABLE_BOOTSERVICE_ACCESS), EFI_SUCCESS);
  // The store of no bytes just before deletes the variable, as a zero size does in UEFI. Only then
  // can this call create it anew with Store's default attributes; an existing variable cannot
  // change its attributes in place.
  ASSERT_EQ(Store(u"BootNowCount", kBootNowCountGuid, Bytes{40, 0}), EFI_SUCCESS);
  ASSERT_EQ(BuildBootMenuList(), EFI_SUCCESS);
  EXPECT_EQ(gBootMenuItemCount, 2u);
  // Taken as it stands, 40 would lead the loop to items 2 to 39, which have no boot option behind
  // them. With the clamp it ends after item 1.
  for (UINT32 i = 0; i < gBootMenuItemCount; i++) EXPECT_NE(gBootMenuItems[i].Name, nullptr);
  EXPECT_EQ(Stored(u"BootNowCount", kBootNowCountGuid), (Bytes{40, 0})) << "the other driver's value stays";
}

TEST_F(BootMenuTest, ChoiceBootsFirstThenEveryOtherEnabledEntryWhenItFails) {
  AddOptions({u"Disk One", u"-Old Disk", u"USB Stick", u"Network"});
  ASSERT_EQ(BuildBootMenuList(), EFI_SUCCESS);
  // The choice is an index into the menu items. Here it equals the option number, because the four
  // options are numbered 0 to 3 in the order they were added: 2 is "USB Stick".
  gBootMenuChoice = 2;
  CallHook(HOOK_BOOT_MENU_CHOICE, BootMenuChoiceThenOthers);
  // The choice 2 comes first, then the list is taken from its start without repeating 2: 0 boots,
  // 1 is inactive, 3 boots. All three launches happen because each one fails and hands control
  // back.
  EXPECT_EQ(Launches(), (std::vector<uint16_t>{2, 0, 3})) << "the inactive entry is skipped";
  EXPECT_EQ(Stored(u"BbsPopupCalled", BBS_POPUP_CALLED_VARIABLE_GUID), (Bytes{0xAA, 0x55, 0xAA, 0x55}));
}

TEST_F(BootMenuTest, NothingBootsWhenSetupWasAskedFor) {
  AddOptions({u"Disk One", u"USB Stick"});
  ASSERT_EQ(BuildBootMenuList(), EFI_SUCCESS);
  // Set after the list is built, so the list is there and only this flag can keep the entries from
  // booting.
  gSetupRequested = 1;
  BootMenuChoiceThenOthers(0, 0);
  EXPECT_TRUE(Launches().empty());
}

// Names run "Disk A", "Disk B" and so on, each six characters long, so a six-cell screen read
// takes in one whole name. A count above 26 would run past the letter Z.
std::vector<std::u16string> Disks(size_t count) {
  std::vector<std::u16string> names;
  for (size_t i = 0; i < count; i++) {
    std::u16string name = u"Disk ";
    name += static_cast<char16_t>(u'A' + i);
    names.push_back(name);
  }
  return names;
}

TEST_F(BootMenuTest, TextMenuShowsEightEntriesAndScrollsByOneAfterTheEighthDown) {
  AddOptions(Disks(12));
  ASSERT_EQ(BuildBootMenuList(), EFI_SUCCESS);
  // Keys 0 to 7 are the Downs and key 8 is Enter. The choice starts at entry 0, so eight Downs
  // reach entry 8, "Disk I".
  std::vector<HostKey> keys(8, kDown);
  keys.push_back(kEnter);
  std::vector<std::string> title, first, last, upMark, downMark;
  TypeKeys(keys, [&](size_t i) {
    // The callback sees the screen before key i takes effect: i == 0 is the menu as first drawn, i
    // == 8 the state after all eight Downs. Each vector therefore ends with two elements, start
    // and scrolled.
    if (i != 0 && i != 8) return;
    title.push_back(ConsoleRow(8, 30, 8));
    // ConsoleRow takes row, column and width. Rows 10 to 17 are the eight visible entries, and
    // column 50 of the first and last of them carries the scroll marks.
    first.push_back(ConsoleRow(10, 20, 6));
    last.push_back(ConsoleRow(17, 20, 6));
    upMark.push_back(ConsoleRow(10, 50, 1));
    downMark.push_back(ConsoleRow(17, 50, 1));
  });
  ASSERT_EQ(ShowTextBootMenu(), EFI_SUCCESS);
  StopKeys();
  // Checked before the elements are used: if the menu had closed early, index 1 below would lie
  // outside the vectors.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(title[0], "BBS MENU");
  // At the start: entries A to H, only the down mark.
  EXPECT_EQ(first[0], "Disk A");
  EXPECT_EQ(last[0], "Disk H");
  EXPECT_EQ(upMark[0], " ");
  EXPECT_EQ(downMark[0], "\xE2\x96\xBC");
  // Seven Downs move the highlight to the last row; the eighth scrolls.
  EXPECT_EQ(first[1], "Disk B");
  EXPECT_EQ(last[1], "Disk I");
  EXPECT_EQ(upMark[1], "\xE2\x96\xB2");
  EXPECT_EQ(downMark[1], "\xE2\x96\xBC");
  // HostConsoleCell takes the column first, unlike ConsoleRow. The window now starts at entry 1,
  // so entry 8 is on row 10 + 8 - 1 = 17. 0x0F is white on black, 0x07 the light grey of an entry
  // that is not highlighted.
  EXPECT_EQ(HostConsoleCell(20, 17).attribute, 0x0F) << "the highlighted entry";
  EXPECT_EQ(HostConsoleCell(20, 16).attribute, 0x07);
  EXPECT_EQ(gBootMenuChoice, 8);
}

TEST_F(BootMenuTest, UpAtTheWindowTopScrollsBack) {
  AddOptions(Disks(10));
  ASSERT_EQ(BuildBootMenuList(), EFI_SUCCESS);
  std::vector<HostKey> keys(9, kDown);  // the last entry: window C..J
  // Nine Downs leave the highlight on entry 9 with entry 2 at the top. Seven Ups climb to that top
  // row without scrolling; the eighth goes to entry 1 and pulls the window up to B..I.
  for (int i = 0; i < 8; i++) keys.push_back(kUp);  // to B: the window starts there
  keys.push_back(kEnter);
  std::string first, upMark, downMark;
  TypeKeys(keys, [&](size_t i) {
    // There are 9 + 8 + 1 = 18 keys, so this picks index 17, the Enter, when every move has been
    // drawn.
    if (i != keys.size() - 1) return;
    first = ConsoleRow(10, 20, 6);
    upMark = ConsoleRow(10, 50, 1);
    downMark = ConsoleRow(17, 50, 1);
  });
  ASSERT_EQ(ShowTextBootMenu(), EFI_SUCCESS);
  EXPECT_EQ(gBootMenuChoice, 1);
  EXPECT_EQ(first, "Disk B");
  // With B..I on screen, A is hidden above and J below, so both marks have to show.
  EXPECT_EQ(upMark, "\xE2\x96\xB2");
  EXPECT_EQ(downMark, "\xE2\x96\xBC");
}

TEST_F(BootMenuTest, LongNamesAreShortenedOnScreenOnly) {
  const std::u16string longName = u"Samsung SSD 980 PRO 1TB NVMe X";  // 30 characters
  AddOptions({longName, u"Disk B"});
  ASSERT_EQ(BuildBootMenuList(), EFI_SUCCESS);
  std::string shown;
  TypeKeys({kEnter}, [&](size_t i) {
    if (i == 0) shown = ConsoleRow(10, 20, 30);
  });
  ASSERT_EQ(ShowTextBootMenu(), EFI_SUCCESS);
  // The first 25 characters and three dots make 28; the two blanks are the rest of the 30 cells
  // read.
  EXPECT_EQ(shown, "Samsung SSD 980 PRO 1TB N...  ");
  // The option keeps its whole description for the other screens.
  EXPECT_EQ(std::u16string(GetBootOptionNameByIndex(0, FALSE)), longName);
}

TEST_F(BootMenuTest, TheMenuOverTheQuietBootLogoPutsTheConsoleInTextMode) {
  AddOptions({u"Disk One", u"USB Stick"});
  ASSERT_EQ(BuildBootMenuList(), EFI_SUCCESS);
  EFI_CONSOLE_CONTROL_PROTOCOL *control = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&EFI_CONSOLE_CONTROL_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&control)),
            EFI_SUCCESS);
  ASSERT_EQ(control->SetMode(control, EfiConsoleControlScreenGraphics), EFI_SUCCESS);
  // Starts as graphics, so the check at the end also fails if the callback never ran.
  EFI_CONSOLE_CONTROL_SCREEN_MODE shown = EfiConsoleControlScreenGraphics;
  // The mode is read while the menu is up, before Enter closes it; a read after the return would
  // not show what the user saw.
  TypeKeys({kEnter}, [&](size_t) { EXPECT_EQ(control->GetMode(control, &shown, nullptr, nullptr), EFI_SUCCESS); });
  ASSERT_EQ(ShowTextBootMenu(), EFI_SUCCESS);
  EXPECT_EQ(shown, EfiConsoleControlScreenText);
}

TEST_F(BootMenuTest, EscLeavesTheChoiceAtTheFirstEntryAndTheDefaultBootGoesOn) {
  AddOptions({u"Disk One", u"USB Stick", u"Network"});
  ASSERT_EQ(BuildBootMenuList(), EFI_SUCCESS);
  // Neither this old value 2 nor the 1 that the Down key moves to may survive Esc, so a final 0
  // proves that the choice was reset.
  gBootMenuChoice = 2;
  TypeKeys({kDown, kEsc});
  ASSERT_EQ(ShowTextBootMenu(), EFI_SUCCESS);
  EXPECT_EQ(gBootMenuChoice, 0);
}

TEST_F(BootMenuTest, PostBootMenuBootsTheEntryChosenWithTheKeys) {
  AddOptions({u"Disk One", u"USB Stick", u"Network"});
  // There is no BuildBootMenuList call here: ShowBootMenuAtPost has to make the list itself. The
  // keys go 0, 1, 2, 1, then Enter takes entry 1.
  TypeKeys({kDown, kDown, kUp, kEnter});
  ASSERT_EQ(ShowBootMenuAtPost(), EFI_SUCCESS);
  // The stick's loader failed; the others follow in turn.
  EXPECT_EQ(Launches(), (std::vector<uint16_t>{1, 0, 2}));
  ASSERT_FALSE(HostBootImageRuns().empty());
  EXPECT_EQ(HostBootImageRuns()[0].bootCurrent, std::optional<uint16_t>(1)) << "BootCurrent names the option";
}

}  // namespace
}  // namespace boot_menu_test

namespace boot_menu_test {
namespace {

// Returns a copy of a cached variable, or no bytes when the cache is not loaded, the index is past
// its end or the slot has no buffer. A failed load then shows as a mismatch instead of a crash.
Bytes CachedBytes(UINT32 index) {
  if (gVariableCache == nullptr || index >= gVariableCacheEntries || gVariableCache[index].Buffer == nullptr) return {};
  return Bytes(gVariableCache[index].Buffer, gVariableCache[index].Buffer + gVariableCache[index].Size);
}

TEST_F(BootMenuTest, DeletingTheSecondOfThreeOptionsKeepsTheOthersInOrder) {
  AddOptions({u"Disk One", u"USB Stick", u"Network"});
  ASSERT_EQ(LoadVariableCache(&gVariableCache, gStdDefaultsCache), EFI_SUCCESS);
  // Slot 7 holds the option numbers in boot order, two bytes each with the low byte first: 0, 1,
  // 2.
  ASSERT_EQ(CachedBytes(7), (Bytes{0, 0, 1, 0, 2, 0}));
  StartTextScreen();
  std::string shown;
  TypeKeys({kEnter}, [&](size_t i) {
    if (i != 0) return;
    // Collects the whole screen while the box waits for its first key, so the test does not depend
    // on where the box is drawn.
    for (uint32_t row = 0; row < gScreenRows; row++) shown += ConsoleRow(row, 0, gScreenColumns) + "\n";
  });
  EXPECT_EQ(DeleteBootOption(1), EFI_SUCCESS);
  StopKeys();
  EXPECT_NE(shown.find("SUCCESS"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Boot Option Deleted Successfully"), std::string::npos) << shown;
  ASSERT_EQ(gBootOptionCount, 2u);
  EXPECT_EQ(gBootOptions[0].Number, 0);
  // The options left keep their numbers: "Network" moves up to position 1 but is still option 2.
  // The cached order below becomes 0, 2 in the same way.
  EXPECT_EQ(gBootOptions[1].Number, 2);
  ASSERT_EQ(gDeletedBootOptionCount, 1u);
  EXPECT_EQ(std::u16string(gDeletedBootOptions[0].Description), u"USB Stick");
  EXPECT_EQ(CachedBytes(7), (Bytes{0, 0, 2, 0}));
  EXPECT_EQ(CachedBytes(11), (Bytes{2, 0}));
  EXPECT_EQ(CachedBytes(12), (Bytes{2, 0}));
  // The stored option stays until the orders are saved without it.
  EXPECT_FALSE(Stored(u"Boot0001", EFI_GLOBAL_VARIABLE_GUID).empty());
  // The deleted option is kept in its own list after the deletion, so the test has to release it.
  FreeDeletedOptions();
}

TEST_F(BootMenuTest, DeletingAnUnknownOptionChangesNothing) {
  AddOptions({u"Disk One", u"USB Stick"});
  ASSERT_EQ(LoadVariableCache(&gVariableCache, gStdDefaultsCache), EFI_SUCCESS);
  // Only options 0 and 1 exist. No keys are typed here, so the call has to return without waiting
  // for an answer.
  EXPECT_EQ(DeleteBootOption(7), EFI_NOT_FOUND);
  EXPECT_EQ(gBootOptionCount, 2u);
  EXPECT_EQ(gDeletedBootOptionCount, 0u);
  EXPECT_EQ(CachedBytes(7), (Bytes{0, 0, 1, 0}));
}

// What a replaced message-box member was given.
struct ShownBox {
  std::u16string title, message;
  UINT8 type;
};
// The replaced member is a plain function with no context argument, so what it was given has to go
// into a global. Tests share it and must clear it first.
std::vector<ShownBox> gShownBoxes;
EFI_STATUS EFIAPI RecordBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result) {
  // The texts are copied, as the caller's buffers need not outlive the call. A null title or
  // message is recorded as empty, because a string cannot be built from a null pointer.
  gShownBoxes.push_back({title != nullptr ? title : u"", message != nullptr ? message : u"", type});
  if (result != nullptr) *result = 0;
  return EFI_SUCCESS;
}

// The deletion's box goes to the post manager's member of the moment (the
// graphical setup puts its own dialog there), not to the text-mode box.
TEST_F(BootMenuTest, DeletionBoxGoesThroughThePostManagersMemberInUse) {
  AddOptions({u"Disk One", u"USB Stick"});
  ASSERT_EQ(LoadVariableCache(&gVariableCache, gStdDefaultsCache), EFI_SUCCESS);
  StartTextScreen();
  gShownBoxes.clear();
  ReplacePostManagerMember(POST_MANAGER_SHOW_MESSAGE_BOX, &RecordBox);
  TypeKeys({kEnter});  // would close a text box, had one come up
  EXPECT_EQ(DeleteBootOption(1), EFI_SUCCESS);
  StopKeys();
  // Exactly one box: none would mean the text-mode box was used instead. The check also guards the
  // index 0 below.
  ASSERT_EQ(gShownBoxes.size(), 1u);
  EXPECT_EQ(gShownBoxes[0].title, u"SUCCESS");
  EXPECT_EQ(gShownBoxes[0].message, u"Boot Option Deleted Successfully");
  EXPECT_EQ(gShownBoxes[0].type, 1);
  EXPECT_EQ(gBootOptionCount, 1u);
  FreeDeletedOptions();
}

// Copies the record out of the cache. The size is checked with EXPECT, as ASSERT cannot be used in
// a function that returns a value; the copy is therefore limited to the smaller size, and bytes
// that are absent stay zero.
HDD_SECURITY_CONFIG CachedDiskRecord() {
  HDD_SECURITY_CONFIG config = {};
  const Bytes cached = CachedBytes(VARIABLE_INDEX_PASSWORDS_2);
  EXPECT_EQ(cached.size(), sizeof(config));
  memcpy(&config, cached.data(), std::min(cached.size(), sizeof(config)));
  return config;
}

// The disk-security action fills the cached "IDESecDev" (index 6) with the
// disk's state; the stored variable is left to the save.
TEST_F(BootMenuTest, DiskSecurityActionRefreshesTheCachedRecord) {
  // The simulator's disks outlive a test, so it is cleared here and again at the end.
  HddSimReset();
  HddSimDiskOptions options;
  options.spec.model = "ACTION DISK";
  options.port = 2;
  ASSERT_EQ(HddSimAddDisk(options), 0);
  ASSERT_EQ(EnumerateHddSecDevices(), 1);
  const HDD_SECURITY_CONFIG zero = {};
  // Views the zeroed record as raw bytes, from its first to one past its last. Storing them gives
  // the cache a slot of the full record size to load.
  const Bytes stored(reinterpret_cast<const uint8_t *>(&zero), reinterpret_cast<const uint8_t *>(&zero + 1));
  ASSERT_EQ(Store(u"IDESecDev", HDD_SECURITY_CONFIG_GUID, stored, EFI_VARIABLE_BOOTSERVICE_ACCESS), EFI_SUCCESS);
  ASSERT_EQ(LoadVariableCache(&gVariableCache, gStdDefaultsCache), EFI_SUCCESS);
  // A writable array rather than a literal, as the password is passed as a non-const CHAR16
  // buffer.
  CHAR16 user[] = u"mine";
  ASSERT_TRUE(SetHddPassword(0, user, FALSE));
  ASSERT_EQ(CachedDiskRecord().Enabled, 0) << "nothing has refreshed the cache yet";

  RefreshHddSecurityRecord(0);
  const HDD_SECURITY_CONFIG config = CachedDiskRecord();
  EXPECT_EQ(config.Supported, 1);
  EXPECT_EQ(config.Enabled, 1);
  // Setting a password turns security on but does not lock the drive until its next power cycle,
  // so Enabled is 1 while Locked is still 0.
  EXPECT_EQ(config.Locked, 0);
  EXPECT_EQ(config.UserPasswordPresent, 1);
  EXPECT_EQ(config.MasterPasswordPresent, 0);
  EXPECT_EQ(config.ShowMasterItem, 0) << "unlocked with a user password";
  EXPECT_EQ(config.UserPassword[0], 0) << "no typed text reaches the record";
  EXPECT_EQ(Stored(u"IDESecDev", HDD_SECURITY_CONFIG_GUID), stored);
  ReleaseHddSecDevices();
  HddSimReset();
}

}  // namespace
}  // namespace boot_menu_test
