// Save, discard and the variable snapshot on the host firmware: what a save
// writes survives a restart byte for byte, a failed write fails the save,
// discard brings back storage, the snapshot leaves the passwords out and a
// damaged one is refused.
#include <cstring>
#include <string>

#include "boot_order_selection.h"
#include "driver_runtime.h"
#include "engine_fixture.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "board_input.h"
#include "key_script.h"
#include "setup_save.h"
#include "uefi_host/runtime/host_runtime.h"
#include "variable_cache.h"

namespace engine_test {
namespace {

class SaveTest : public EngineTest {
 protected:
  // Looked up by name because its index comes from parsing the form set and lies after the fixed
  // ones.
  uint32_t Options() { return IndexOf(u"Options", kFormSetGuid); }
  // The driver started with the host console and the board's keyboard, so
  // that its confirmation boxes take keys typed in virtual time.
  void BootToSetupWithKeyboard() {
    BootFirmware();
    // The console and the keyboard are installed before the driver starts, unlike in BootToSetup,
    // which leaves both out.
    ASSERT_EQ(HostConsoleInstall(HostConsoleOptions()), EFI_SUCCESS);
    ASSERT_EQ(BoardInputInstall(), EFI_SUCCESS);
    ASSERT_EQ(StartDriver(), EFI_SUCCESS);
    ASSERT_EQ(InitSetupData(), EFI_SUCCESS);
  }
  // Runs `call` while a box takes `keys`; the console text as the first
  // key is typed (the box on screen).
  std::string Answered(std::vector<HostKey> keys, const std::function<void()> &call) {
    std::string shown;
    // The callback writes to the local shown, so the script is stopped before this method returns.
    // If no key is typed, the result is empty.
    script_.Start(std::move(keys), [&] { shown = HostConsoleScreenText(); });
    call();
    script_.Stop();
    return shown;
  }
  void TearDown() override {
    // The key script is stopped while the firmware is still up.
    script_.Stop();
    EngineTest::TearDown();
  }
  KeyScript script_;
};

bool Has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

TEST_F(SaveTest, SavedQuestionsOfEveryTypeReadBackAfterARestart) {
  BootToSetup();
  uint32_t options = Options();
  ASSERT_NE(options, UINT32_MAX);
  // Question values at their varstore offsets and widths.
  struct Change {
    const char *question;
    uint32_t index;
    uint32_t offset;
    // Raw bytes as the varstore holds them, numbers little-endian: {0x2C, 0x01} is 300 and the
    // Options value is 0x12345678. The password is three UCS-2 characters and a terminator.
    Bytes value;
  } changes[] = {
      {"checkbox", 0, 0, {1}},
      {"one-of", 0, 1, {2}},
      {"numeric", 0, 2, {0x2C, 0x01}},
      {"date", 0, 4, {0xE8, 0x07, 12, 24}},
      {"password", 0, 8, {'s', 0, 'e', 0, 'c', 0, 0, 0}},
      {"ordered list", 0, 24, {3, 1, 2}},
      {"EFI varstore numeric", options, 0, {0x78, 0x56, 0x34, 0x12}},
  };
  for (const Change &c : changes) {
    ASSERT_EQ(SetSetupValue(c.index, c.offset, uint32_t(c.value.size()), c.value.data()), EFI_SUCCESS) << c.question;
  }
  // The string of the name/value varstore, routed to the board by name.
  uint32_t owner = IndexOf(u"Owner", kNameValueGuid);
  ASSERT_NE(owner, UINT32_MAX);
  // Two characters without a terminator. The cache holds the full 40 bytes, but the board stops at
  // the first zero character and stores just these four.
  Bytes name = {'m', 0, 'e', 0};
  ASSERT_EQ(SetSetupValue(owner, 0, uint32_t(name.size()), name.data()), EFI_SUCCESS);
  // Copied after the edits and before the save, to be compared with what storage holds after the
  // restart.
  Bytes setupBefore = Cached(0);
  Bytes optionsBefore = Cached(options);
  Bytes ownerBefore = Cached(owner);
  // With a null template the save asks for no confirmation, so no keyboard is needed here.
  ASSERT_TRUE(SaveSetupChanges(nullptr));
  EXPECT_EQ(ownerBefore.size(), 40u) << "the string's maximum length in UCS-2";
  EXPECT_EQ(StoredVariable(u"Owner", kNameValueGuid), name) << "its driver got the characters in their order";
  PowerOff();

  BootToSetup();
  // The changes table still holds the index from before the restart, so it must be the same now.
  ASSERT_EQ(Options(), options);
  EXPECT_EQ(StoredVariable(u"Setup", kFormSetGuid), setupBefore) << "every byte as cached, nothing else changed";
  EXPECT_EQ(StoredVariable(u"Options", kFormSetGuid), optionsBefore);
  EXPECT_EQ(Cached(IndexOf(u"Owner", kNameValueGuid)), ownerBefore) << "the string reads back from its driver";
  for (const Change &c : changes) {
    Bytes read(c.value.size());
    // Reads through the engine in addition to the raw comparison above, which shows that the new
    // cache was loaded from storage.
    ASSERT_EQ(GetSetupValue(c.index, c.offset, uint32_t(read.size()), read.data(), 0), EFI_SUCCESS);
    EXPECT_EQ(read, c.value) << c.question;
  }
}

TEST_F(SaveTest, AFailedWriteFailsTheSaveButTheOthersAreWritten) {
  BootToSetup();
  uint32_t options = Options();
  uint8_t byte = 1;
  ASSERT_EQ(SetSetupValue(0, 0, 1, &byte), EFI_SUCCESS);
  // Options is an EFI varstore and is not routed through the board, so failRoute cannot touch it.
  // That gives one write that fails and one that can succeed.
  ASSERT_EQ(SetSetupValue(options, 4, 1, &byte), EFI_SUCCESS);
  gBoard.failRoute = true;
  EXPECT_FALSE(SaveSetupChanges(nullptr));
  gBoard.failRoute = false;
  EXPECT_EQ(StoredVariable(u"Options", kFormSetGuid).at(4), 1) << "the save went on after the failure";
  // The same edits can be saved once the board accepts routes again.
  EXPECT_TRUE(SaveSetupChanges(nullptr));
}

TEST_F(SaveTest, RefusedConfirmationWritesNothing) {
  BootToSetupWithKeyboard();
  uint8_t byte = 1;
  ASSERT_EQ(SetSetupValue(Options(), 4, 1, &byte), EFI_SUCCESS);
  // Starting the driver may already have routed something, so the test compares with this count
  // instead of zero.
  int before = gBoard.routeCalls;
  BOOLEAN saved = TRUE;
  // Right moves from Yes to No, and Enter takes it.
  std::string box = Answered({kRight, kEnter}, [&] { saved = SaveSetupChanges(gSaveAndExitTemplate); });
  EXPECT_FALSE(saved);
  EXPECT_TRUE(Has(box, "Save & Exit Setup") && Has(box, "Save configuration and exit?")) << box;
  EXPECT_EQ(gBoard.routeCalls, before);
  // Esc answers No as well; Enter takes Yes.
  Answered({kEsc}, [&] { saved = SaveSetupChanges(gSaveAndExitTemplate); });
  EXPECT_FALSE(saved);
  // The edit has stayed in the cache through both refusals, so this save writes the byte set at
  // the beginning.
  Answered({kEnter}, [&] { saved = SaveSetupChanges(gSaveAndExitTemplate); });
  EXPECT_TRUE(saved);
  EXPECT_EQ(StoredVariable(u"Options", kFormSetGuid).at(4), 1);
}

TEST_F(SaveTest, SaveWhileAResetIsRequiredMarksTheReservedVarStore) {
  BootToSetup();
  gResetRequired = 1;
  ASSERT_TRUE(SaveSetupChanges(nullptr));
  // FixedV is index 30, which StandardVariables gives the reserved varstore id 0xF017. The mark is
  // a 16-bit 1.
  EXPECT_EQ(StoredVariable(u"FixedV", kEngineVarGuid), (Bytes{1, 0}));
  // The engine's globals outlive a test, so each test that changes this one puts it back.
  gResetRequired = 0;
}

TEST_F(SaveTest, DiscardBringsBackStorageAndKeepsTheResetOnlyAfterASave) {
  BootToSetup();
  uint32_t options = Options();
  // Creates Options in storage from the defaults, so that the discards below have something to
  // bring back.
  ASSERT_TRUE(SaveSetupChanges(nullptr));
  Bytes stored = StoredVariable(u"Options", kFormSetGuid);
  ASSERT_EQ(stored.size(), 8u) << "a variable created from the defaults has its varstore's size";
  uint8_t byte = 0x5A;
  // The same edit and discard run twice: with nothing saved the pending reset is dropped, and with
  // changes saved it stays, because the saved values still need it.
  for (bool saved : {false, true}) {
    SCOPED_TRACE(saved);
    gChangesSaved = saved;
    gResetRequired = 1;
    ASSERT_EQ(SetSetupValue(options, 1, 1, &byte), EFI_SUCCESS);
    ASSERT_EQ(DiscardSetupChanges(FALSE, 0), EFI_SUCCESS);
    EXPECT_EQ(Cached(options), stored);
    EXPECT_EQ(gResetRequired, saved ? 1 : 0);
  }
  gChangesSaved = 0;
  gResetRequired = 0;
  // A variable storage does not have comes back empty.
  uint32_t fresh = 13;
  ASSERT_EQ(SetSetupValue(fresh, 0, 1, &byte), EFI_SUCCESS);
  ASSERT_EQ(DiscardSetupChanges(FALSE, 0), EFI_SUCCESS);
  EXPECT_EQ(Cached(fresh), Bytes());
}

TEST_F(SaveTest, BootOrderIsSavedWithoutPlaceholdersAndActiveBitsFollowIt) {
  BOOT_OPTION options[3] = {};
  for (int i = 0; i < 3; i++) options[i].Number = uint16_t(i + 1);
  // The engine gets a pointer to a local array, so the end of the test must clear it before the
  // array goes away.
  gBootOptions = options;
  gBootOptionCount = 3;
  BootToSetup();
  for (int i = 1; i <= 3; i++) {
    CHAR16 name[16] = {};
    FormatUnicodeString(name, 16, u"Boot%04X", uint64_t(i));
    // A load option starts with its 32-bit attributes. They are zero here, so an active bit found
    // later was set by the save.
    ASSERT_EQ(StoreVariable(name, kGlobalGuid, {0, 0, 0, 0, 4, 0, 'x', 0}), EFI_SUCCESS);
  }
  ASSERT_EQ(StoreVariable(u"BootOrder", kGlobalGuid, {2, 0, 0xFF, 0xFF, 1, 0}), EFI_SUCCESS);
  // BootOrder was stored after the engine had filled its cache, so the cached copy has to be read
  // again.
  ASSERT_EQ(ReloadCachedVariable(VARIABLE_INDEX_BOOT_ORDER), EFI_SUCCESS);
  // [2, placeholder, 1], option 3 neither active nor hidden after the
  // update: the stored order is [2, 3, 1].
  ASSERT_TRUE(SaveSetupChanges(nullptr));
  // Option 3 takes the place of the 0xFFFF placeholder, and the order of 2 and 1 is kept.
  EXPECT_EQ(StoredVariable(u"BootOrder", kGlobalGuid), (Bytes{2, 0, 3, 0, 1, 0}));
  // options[0] is number 1 and options[1] is number 2, the two that the cached order listed.
  EXPECT_EQ(options[0].Attributes & LOAD_OPTION_ACTIVE, LOAD_OPTION_ACTIVE);
  EXPECT_EQ(options[1].Attributes & LOAD_OPTION_ACTIVE, LOAD_OPTION_ACTIVE);
  EXPECT_EQ(StoredVariable(u"Boot0001", kGlobalGuid).at(0), LOAD_OPTION_ACTIVE);
  // Option 3 is in the stored order but stays inactive: the order keeps its place, the attribute
  // tells whether it is enabled.
  EXPECT_EQ(StoredVariable(u"Boot0003", kGlobalGuid).at(0), 0);
  gBootOptions = nullptr;
  gBootOptionCount = 0;
}

TEST_F(SaveTest, SnapshotLeavesThePasswordsOutAndRestoresTheRest) {
  BootToSetup();
  uint32_t options = Options();
  Bytes password(81, 0x33);
  // Fills all 81 bytes of the password variable, so that a leak into the snapshot or a restore
  // from it would show.
  ASSERT_EQ(PutSetupValue(VARIABLE_INDEX_PASSWORDS, 0, 81, password.data()), EFI_SUCCESS);
  uint8_t first = 0x44;
  ASSERT_EQ(SetSetupValue(options, 0, 1, &first), EFI_SUCCESS);
  SaveVariableSnapshot();
  Bytes snapshot = StoredVariable(u"SetupSnapshot", kEngineVarGuid);
  ASSERT_GE(snapshot.size(), 4u);
  uint32_t count = 0;
  // The snapshot begins with a 32-bit count of its entries.
  memcpy(&count, snapshot.data(), 4);
  size_t at = 4;
  for (uint32_t i = 0; i < count; i++) {
    // An entry is a 102-byte header followed by the value. The header starts with a 32-bit index
    // and a 16-bit value size, so an entry with 4 bytes of data takes 106.
    ASSERT_LE(at + 102, snapshot.size());
    uint32_t index = 0;
    uint16_t size = 0;
    memcpy(&index, snapshot.data() + at, 4);
    memcpy(&size, snapshot.data() + at + 4, 2);
    // In StandardVariables, 3 is the snapshot itself, 5 and 6 are the password variables, and 7
    // and 8 are the boot orders; 4, 11 and 12 are left out as well.
    for (uint32_t never : {3u, 4u, 5u, 6u, 7u, 8u, 11u, 12u}) EXPECT_NE(index, never);
    at += 102 + size;
  }
  // The entries fill the variable exactly, with no bytes left over.
  EXPECT_EQ(at, snapshot.size());

  // Both values change after the snapshot was taken, so restoring must bring back one and leave
  // the other.
  uint8_t other = 0x55;
  ASSERT_EQ(SetSetupValue(options, 0, 1, &other), EFI_SUCCESS);
  Bytes changedPassword(81, 0x66);
  ASSERT_EQ(PutSetupValue(VARIABLE_INDEX_PASSWORDS, 0, 81, changedPassword.data()), EFI_SUCCESS);
  // Cleared so that the 1 below can come from the restore alone.
  gResetRequired = 0;
  RestoreVariableSnapshot();
  EXPECT_EQ(Cached(options).at(0), 0x44);
  EXPECT_EQ(Cached(VARIABLE_INDEX_PASSWORDS).at(0), 0x66) << "the passwords are not the snapshot's";
  EXPECT_EQ(gResetRequired, 1);
  gResetRequired = 0;
}

TEST_F(SaveTest, DamagedSnapshotIsRefusedWhole) {
  BootToSetup();
  uint32_t options = Options();
  uint8_t first = 0x44;
  ASSERT_EQ(SetSetupValue(options, 0, 1, &first), EFI_SUCCESS);
  SaveVariableSnapshot();
  Bytes snapshot = StoredVariable(u"SetupSnapshot", kEngineVarGuid);
  // The count claims one entry more than the bytes hold.
  uint32_t count = 0;
  memcpy(&count, snapshot.data(), 4);
  count++;
  memcpy(snapshot.data(), &count, 4);
  // Puts the altered bytes under the snapshot's own index, where the restore looks for them.
  ASSERT_EQ(PutSetupValue(VARIABLE_INDEX_SNAPSHOT, 0, uint32_t(snapshot.size()), snapshot.data()), EFI_SUCCESS);
  uint8_t other = 0x55;
  ASSERT_EQ(SetSetupValue(options, 0, 1, &other), EFI_SUCCESS);
  gResetRequired = 0;
  RestoreVariableSnapshot();
  // The entries before the missing one are intact, yet none is applied: the later edit stays and
  // no reset is requested.
  EXPECT_EQ(Cached(options).at(0), 0x55);
  EXPECT_EQ(gResetRequired, 0);
}

// A snapshot that storage refuses (the write fails) leaves the one stored
// before, or none at all: reading and restoring it are then sound.
TEST_F(SaveTest, ASnapshotThatCannotBeStoredKeepsTheStoredOne) {
  // The order of the passes matters. The store file survives PowerOff, so a snapshot from a first
  // pass with true would still be there in the pass that expects none.
  for (bool storedBefore : {false, true}) {
    SCOPED_TRACE(storedBefore);
    BootToSetup();
    uint32_t options = Options();
    uint8_t first = 0x44;
    ASSERT_EQ(SetSetupValue(options, 0, 1, &first), EFI_SUCCESS);
    if (storedBefore) SaveVariableSnapshot();
    Bytes kept = StoredVariable(u"SetupSnapshot", kEngineVarGuid);
    ASSERT_EQ(kept.empty(), !storedBefore);
    uint8_t second = 0x55;
    ASSERT_EQ(SetSetupValue(options, 0, 1, &second), EFI_SUCCESS);
    // Makes the next write to the variable store fail, which is the one the second snapshot needs.
    HostVariableStoreCrashNextWrite(0);
    SaveVariableSnapshot();
    EXPECT_EQ(StoredVariable(u"SetupSnapshot", kEngineVarGuid), kept);
    // The cache must agree with storage: it may not keep the snapshot that was never stored.
    EXPECT_EQ(Cached(VARIABLE_INDEX_SNAPSHOT), kept);
    Bytes head(4, 0xEE);
    // Without a snapshot there are no four bytes to read, and the call fails instead of returning
    // made-up ones.
    EXPECT_EQ(GetSetupValue(VARIABLE_INDEX_SNAPSHOT, 0, 4, head.data(), 0), storedBefore ? EFI_SUCCESS
                                                                                         : EFI_INVALID_PARAMETER);
    gResetRequired = 0;
    RestoreVariableSnapshot();
    // With an earlier snapshot the restore brings back its 0x44; without one the edit 0x55 stays.
    EXPECT_EQ(Cached(options).at(0), storedBefore ? 0x44 : 0x55);
    gResetRequired = 0;
    // Closes this pass so that BootToSetup can start the firmware again over the same file.
    PowerOff();
  }
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

TEST_F(SaveTest, LegacyOrderOfAGroupMarksItsDisabledDevice) {
  // One legacy group (a BBS device path) with devices 1 and 2; the user
  // disabled device 2, so the cached record holds a placeholder for it.
  struct EFI_PACKED BbsPath {
    // The node is 8 bytes long, a 4-byte header and two 16-bit fields, which matches the {8, 0} in
    // the initialiser.
    EFI_DEVICE_PATH_PROTOCOL node;
    UINT16 type;
    UINT16 status;
    EFI_DEVICE_PATH_PROTOCOL end;
  } path = {{BBS_DEVICE_PATH, BBS_BBS_DP, {8, 0}}, 2, 0, {END_DEVICE_PATH_TYPE, 0xFF, {4, 0}}};
  LEGACY_DEVICE_ENTRY devices[2] = {};
  devices[0].BbsIndex = 1;
  devices[1].BbsIndex = 2;
  BOOT_OPTION group = {};
  group.Number = 4;
  group.DevicePath = &path.node;
  group.DeviceCount = 2;
  group.Devices = devices;
  gBootOptions = &group;
  gBootOptionCount = 1;
  BootFirmware();
  const EFI_GUID legacyGuid = EFI_GUID_INIT(0xA56074DB, 0x65FE, 0x45F7, 0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52);
  // Stored between the firmware start and the driver start, so that the engine finds both orders
  // when it first fills its cache. BootToSetup would leave no room for this.
  ASSERT_EQ(StoreVariable(u"BootOrder", kGlobalGuid, {4, 0}), EFI_SUCCESS);
  // After the type 2 and the 16-bit 6 come two 16-bit entries: 0x0001 is device 1, and 0x0102 is
  // device 2 with its high byte set because it is disabled.
  ASSERT_EQ(StoreVariable(u"LegacyDevOrder", legacyGuid, {2, 0, 0, 0, 6, 0, 1, 0, 2, 1}), EFI_SUCCESS);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  ASSERT_EQ(InitSetupData(), EFI_SUCCESS);
  // Loading replaces the entry 0x0102 with the placeholder 0xFFFF. The save below writes 0xFF02 in
  // its place, with the low byte taken from the device list.
  EXPECT_EQ(Cached(VARIABLE_INDEX_LEGACY_DEV_ORDER), (Bytes{2, 0, 0, 0, 6, 0, 1, 0, 0xFF, 0xFF}));
  ASSERT_TRUE(SaveSetupChanges(nullptr));
  EXPECT_EQ(StoredVariable(u"LegacyDevOrder", legacyGuid), (Bytes{2, 0, 0, 0, 6, 0, 1, 0, 2, 0xFF}))
      << "the disabled device keeps its BBS index with 0xFF above it";
  // Saving rewrites the entry for storage alone; the cached record still has its placeholder.
  EXPECT_EQ(Cached(VARIABLE_INDEX_LEGACY_DEV_ORDER), (Bytes{2, 0, 0, 0, 6, 0, 1, 0, 0xFF, 0xFF}));
  gBootOptions = nullptr;
  gBootOptionCount = 0;
}

// Relies on gBootOptions being null, which is why the tests that set it clear it again. With no
// option list the placeholders could not be resolved to devices, so the stored orders must come
// through a save unchanged, including the entry 0x0102.
TEST_F(SaveTest, WithoutTheBootManagerTheStoredOrdersAreLeftAlone) {
  BootFirmware();
  const EFI_GUID legacyGuid = EFI_GUID_INIT(0xA56074DB, 0x65FE, 0x45F7, 0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52);
  ASSERT_EQ(StoreVariable(u"BootOrder", kGlobalGuid, {4, 0, 1, 0}), EFI_SUCCESS);
  Bytes legacy = {2, 0, 0, 0, 6, 0, 1, 0, 2, 1};
  ASSERT_EQ(StoreVariable(u"LegacyDevOrder", legacyGuid, legacy), EFI_SUCCESS);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  ASSERT_EQ(InitSetupData(), EFI_SUCCESS);
  ASSERT_TRUE(SaveSetupChanges(nullptr));
  EXPECT_EQ(StoredVariable(u"BootOrder", kGlobalGuid), (Bytes{4, 0, 1, 0}));
  EXPECT_EQ(StoredVariable(u"LegacyDevOrder", legacyGuid), legacy) << "no placeholder reaches storage";
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

TEST_F(SaveTest, ExitWithoutSavingAsksThenDiscards) {
  BootToSetupWithKeyboard();
  uint32_t options = Options();
  // Puts Options into storage first, so that the accepted discard has a value to return to.
  ASSERT_TRUE(SaveSetupChanges(nullptr));
  Bytes stored = StoredVariable(u"Options", kFormSetGuid);
  uint8_t byte = 0x6B;
  ASSERT_EQ(SetSetupValue(options, 1, 1, &byte), EFI_SUCCESS);
  // Neither of the two answers, so each check shows what the call returned.
  UINT8 left = 0xFF;
  Answered({kRight, kEnter}, [&] { left = ConfirmDiscardAndExit(); });
  EXPECT_EQ(left, 0);
  EXPECT_EQ(Cached(options).at(1), 0x6B) << "refused: the edit stays";
  // Set by hand so that the 0 checked below proves that leaving without saving clears it.
  gChangesSaved = 1;
  std::string box = Answered({kEnter}, [&] { left = ConfirmDiscardAndExit(); });
  EXPECT_EQ(left, 1);
  EXPECT_TRUE(Has(box, "Exit Without Saving") && Has(box, "Quit without saving?")) << box;
  EXPECT_EQ(Cached(options), stored);
  EXPECT_EQ(gChangesSaved, 0);
  // Cleared so that the 1 checked below can come from SaveChangesAndReset alone.
  gResetRequired = 0;
  BOOLEAN saved = FALSE;
  box = Answered({kEnter}, [&] { saved = SaveChangesAndReset(); });
  EXPECT_TRUE(saved);
  EXPECT_TRUE(Has(box, "Save configuration and reset?")) << box;
  EXPECT_EQ(gChangesSaved, 1);
  EXPECT_EQ(gResetRequired, 1);
  gChangesSaved = 0;
  gResetRequired = 0;
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

class RoutedStoreTest : public EngineTest {};

// Another driver's store that it never had: setup fills it with its
// defaults, and a save leaves it out until a question in it changes.
TEST_F(RoutedStoreTest, AStoreItsDriverNeverHadIsSentOnlyOnceAQuestionInItChanges) {
  // Set after SetUp has reset gBoard and before the driver starts, because the engine asks for the
  // store while it initialises.
  gBoard.neverStored = true;
  BootToSetup();
  ASSERT_NE(Cached(0), Bytes()) << "the defaults fill the store";
  ASSERT_TRUE(SaveSetupChanges(nullptr));
  EXPECT_EQ(gBoard.routeCalls, 0) << "nothing chosen, nothing sent";
  EXPECT_EQ(StoredVariable(u"Setup", kFormSetGuid), Bytes());
  uint8_t byte = 0x5A;
  // One byte is enough to make the whole store count as chosen. After this route the variable
  // exists, and the board answers requests for it from then on.
  ASSERT_EQ(SetSetupValue(0, 3, 1, &byte), EFI_SUCCESS);
  ASSERT_TRUE(SaveSetupChanges(nullptr));
  EXPECT_EQ(gBoard.routeCalls, 1);
  Bytes stored = StoredVariable(u"Setup", kFormSetGuid);
  ASSERT_GT(stored.size(), 3u);
  EXPECT_EQ(stored[3], byte);
}

// A driver that answers for its buffer varstore under another name than
// the form's: the store is read and written under the name it answers to.
TEST_F(RoutedStoreTest, AStoreItsDriverAnswersUnderAnotherNameIsReadAndWrittenUnderIt) {
  gBoard.answersAs = u"BoardState";
  BootFirmware();
  Bytes held(32, 0);
  held[5] = 0x21;
  // Written to "Setup" although the board answers to "BoardState": the board keeps its bytes there
  // whatever name it answers to. It has to be in storage before the driver starts.
  ASSERT_EQ(StoreVariable(u"Setup", kFormSetGuid, held), EFI_SUCCESS);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  ASSERT_EQ(InitSetupData(), EFI_SUCCESS);
  Bytes cached = Cached(0);
  ASSERT_GT(cached.size(), 5u);
  EXPECT_EQ(cached[5], 0x21) << "read under the answered name";
  uint8_t byte = 0x42;
  ASSERT_EQ(SetSetupValue(0, 6, 1, &byte), EFI_SUCCESS);
  ASSERT_TRUE(SaveSetupChanges(nullptr));
  Bytes stored = StoredVariable(u"Setup", kFormSetGuid);
  ASSERT_EQ(stored.size(), 32u);
  // Byte 5 was not edited, so its old value shows that the save kept the rest of the store.
  EXPECT_EQ(stored[5], 0x21);
  EXPECT_EQ(stored[6], 0x42) << "written under the answered name";
}

}  // namespace
}  // namespace engine_test
