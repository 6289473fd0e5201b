// SETUP_UTILITY_PROTOCOL on the simulated board: installed when setup is
// first entered, its look-up by exact name and GUID, the cache it hands
// out by pointer, its reads and writes, the message box and the defaults.
#include <cstring>

#include "board_fixture.h"
#include "driver_runtime.h"
#include "form_tables.h"
#include "hii_strings.h"
#include "message_box_template.h"
#include "post_flow_seams.h"
#include "post_manager.h"
#include "setup_engine.h"
#include "setup_utility.h"

namespace board_test {
namespace {

// Counts the notifications of the ready GUID; the test clears it before it registers its event.
UINT32 gWoken;
VOID EFIAPI CountWake(EFI_EVENT, VOID *) { gWoken++; }

struct BoxCall {
  std::string title, message;
  UINT8 type;
};
// The texts are kept as converted copies, so they can still be read after the caller has released
// its strings.
std::vector<BoxCall> gBoxes;
EFI_STATUS gBoxStatus;
// This takes the place of the post manager's message box. It reports answer 1 even when gBoxStatus
// is an error, so a caller that ignored the status would return 1 instead of 255.
EFI_STATUS EFIAPI RecordBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result) {
  gBoxes.push_back({Narrow(title), Narrow(message), type});
  *result = 1;
  return gBoxStatus;
}

class SetupUtilityTest : public BoardTest {};

TEST_F(SetupUtilityTest, AbsentAtPostAndInstalledOnceWhenSetupIsEnteredWakingItsWaiters) {
  Boot();
  EXPECT_EQ(Utility(), nullptr) << "a driver asking at post time finds nothing";
  gWoken = 0;
  EFI_EVENT event = nullptr;
  VOID *registration = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountWake, nullptr, &event), EFI_SUCCESS);
  // The registration comes before EnterSetup, as it would miss an installation that had already
  // happened.
  ASSERT_EQ(gBS->RegisterProtocolNotify(const_cast<EFI_GUID *>(&SETUP_UTILITY_READY_GUID), event, &registration),
            EFI_SUCCESS);
  EnterSetup();
  SETUP_UTILITY_PROTOCOL *utility = Utility();
  ASSERT_NE(utility, nullptr);
  EXPECT_GE(gWoken, 1u);
  EFI_HANDLE handle = nullptr;
  UINTN size = sizeof(handle);
  // The buffer has room for a single handle. A second one would make LocateHandle answer
  // EFI_BUFFER_TOO_SMALL, so success also shows that the protocol stands on one handle.
  ASSERT_EQ(gBS->LocateHandle(ByProtocol, const_cast<EFI_GUID *>(&SETUP_UTILITY_PROTOCOL_GUID), nullptr, &size, &handle),
            EFI_SUCCESS);
  EXPECT_EQ(handle, gImageHandle) << "on the driver's own image handle";
  SETUP_VARIABLE_TABLES tables = {};
  ASSERT_EQ(utility->GetVariableCacheTables(&tables), EFI_SUCCESS);
  EXPECT_EQ(tables.VariableCache, gVariableCache) << "the engine's own storage, not a copy";
  ASSERT_NE(tables.VariableList, nullptr);
  EXPECT_EQ(tables.VariableList->Count, FinishedVariableCount());
  EXPECT_EQ(utility->Reserved6(), EFI_SUCCESS);
  EXPECT_EQ(utility->RunUserProfileUtility(nullptr), EFI_LOAD_ERROR) << "no USB drive";
  EXPECT_EQ(utility->GetTextInputFlags(), 0u);
}

TEST_F(SetupUtilityTest, FindsOnlyTheExactNameUnderItsGuidAndHandsOutTheCacheItself) {
  Boot();
  EnterSetup();
  SETUP_UTILITY_PROTOCOL *utility = Utility();
  ASSERT_NE(utility, nullptr);
  const EFI_GUID other = EFI_GUID_INIT(0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55);
  // The cases cover a name cut short, one with an extra letter, one in another case and the right
  // name under a wrong GUID. A comparison by prefix or without regard to case would let one of
  // them through.
  const struct {
    const char16_t *name;
    const EFI_GUID *guid;
    EFI_STATUS status;
  } cases[] = {
      {u"Setup", &kSetupGuid, EFI_SUCCESS},   {u"Setu", &kSetupGuid, EFI_NOT_FOUND},
      {u"SetupX", &kSetupGuid, EFI_NOT_FOUND}, {u"setup", &kSetupGuid, EFI_NOT_FOUND},
      {u"Setup", &other, EFI_NOT_FOUND},      {u"Airvo", &kSetupGuid, EFI_SUCCESS},
  };
  for (const auto &c : cases) {
    // Both outputs start with marker values, so a look-up that fails but still writes to them is
    // noticed.
    VOID *data = reinterpret_cast<VOID *>(0x1234);
    UINT64 size = 77;
    EXPECT_EQ(utility->FindCachedVariable(c.name, c.guid, &data, &size), c.status) << Narrow(c.name);
    if (c.status != EFI_SUCCESS) {
      EXPECT_EQ(data, reinterpret_cast<VOID *>(0x1234)) << "untouched";
      EXPECT_EQ(size, 77u);
    }
  }
  int index = IndexOf(u"Setup");
  ASSERT_GE(index, 0);
  uint64_t size = 0;
  uint8_t *first = Cached(u"Setup", kSetupGuid, &size);
  EXPECT_EQ(first, Cached(u"Setup"));
  EXPECT_EQ(first, gVariableCache[index].Buffer);
  EXPECT_EQ(size, 454u);

  // The pointer contract: a byte written in place is a pending change; it
  // bypasses the modified hook but the save writes it.
  uint8_t old = first[451];
  // Bit 1 is flipped directly in the cache. GetSetupValue has to see it at once, while storage
  // keeps the old byte until SaveSetupChanges runs.
  first[451] = static_cast<uint8_t>(old ^ 0x02);
  UINT8 seen = 0;
  ASSERT_EQ(GetSetupValue(index, 451, 1, &seen, 0), EFI_SUCCESS);
  EXPECT_EQ(seen, old ^ 0x02);
  EXPECT_EQ(Stored(u"Setup")[451], old) << "nothing stored before the save";
  ASSERT_TRUE(SaveSetupChanges(nullptr));
  EXPECT_EQ(Stored(u"Setup")[451], old ^ 0x02);
}

TEST_F(SetupUtilityTest, ReadAndWriteRefuseTheSameIndexesAndAWriteRefreshesTheCache) {
  Boot();
  EnterSetup();
  SETUP_UTILITY_PROTOCOL *utility = Utility();
  ASSERT_NE(utility, nullptr);
  const UINT32 count = FinishedVariableCount();
  uint8_t byte = 1;
  // The first index refused is the count itself. 0xFFFFFFFF is there because adding 1 to it in 32
  // bits gives 0, which would slip through a range check written that way.
  for (UINT32 index : {count, count + 1, 0xFFFFFFFFu}) {
    UINT64 size = 5;
    EXPECT_EQ(utility->ReadSetupVariable(index, &size), nullptr) << index;
    // The size was set to 5, so a refused read must clear it and not just return null.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(utility->WriteSetupVariable(index, &byte, 1), EFI_INVALID_PARAMETER) << index;
  }
  int airvo = IndexOf(u"Airvo");
  ASSERT_GE(airvo, 0);
  // The index and the size of 54 are both right here, so the refusal can only be for the null
  // data.
  EXPECT_EQ(utility->WriteSetupVariable(airvo, nullptr, 54), EFI_INVALID_PARAMETER);
  UINT64 size = 0;
  UINT8 *copy = utility->ReadSetupVariable(airvo, &size);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(size, 54u);
  EXPECT_NE(copy, gVariableCache[airvo].Buffer) << "a copy the caller frees";
  copy[4] = 9;
  // Unlike a byte changed through the cache pointer, this write reaches storage immediately and
  // needs no save.
  ASSERT_EQ(utility->WriteSetupVariable(airvo, copy, size), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"Airvo")[4], 9);
  EXPECT_EQ(Cached(u"Airvo")[4], 9) << "the cache entry is read back from storage";
  gBS->FreePool(copy);
}

TEST_F(SetupUtilityTest, ShowMessageShowsBothTextsAndChecksThemFirst) {
  Boot();
  EnterSetup();
  SETUP_UTILITY_PROTOCOL *utility = Utility();
  ASSERT_NE(utility, nullptr);
  POST_MANAGER_PROTOCOL *manager = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID *>(&POST_MANAGER_PROTOCOL_GUID), nullptr,
                                reinterpret_cast<VOID **>(&manager)),
            EFI_SUCCESS);
  // The original entry is kept and put back at the end of the test, so the replacement does not
  // stay in the post manager's table.
  auto saved = manager->Member[POST_MANAGER_SHOW_MESSAGE_BOX];
  // The table declares its entries without parameters, so the function has to be cast to that
  // type; the caller must cast it back to the real signature.
  manager->Member[POST_MANAGER_SHOW_MESSAGE_BOX] = reinterpret_cast<EFI_STATUS(EFIAPI *)()>(reinterpret_cast<void (*)()>(RecordBox));
  gBoxes.clear();
  gBoxStatus = EFI_SUCCESS;
  // The engine's "Exit Without Saving" record: title and question.
  MESSAGE_BOX_TEMPLATE text = gMessageBoxTemplates[5];
  EXPECT_EQ(utility->ShowMessage(&text, MESSAGE_BOX_YES_NO), 1);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0].type, MESSAGE_BOX_YES_NO);
  // The expected title is loaded through the same handle and string id that the record carries.
  // LoadHiiString returns a buffer that the caller frees.
  CHAR16 *title = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(text.HiiHandle), text.TitleId, nullptr);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(gBoxes[0].title, Narrow(title));
  gBS->FreePool(title);
  EXPECT_FALSE(gBoxes[0].message.empty());

  gBoxStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ(utility->ShowMessage(&text, MESSAGE_BOX_OK), 255) << "the box failed";
  gBoxes.clear();
  EXPECT_EQ(utility->ShowMessage(nullptr, MESSAGE_BOX_OK), 255);
  MESSAGE_BOX_TEMPLATE missing = text;
  // The title id is still valid, so this shows that both strings are loaded before the box is
  // called.
  missing.MessageId = 0xFFF0;
  EXPECT_EQ(utility->ShowMessage(&missing, MESSAGE_BOX_OK), 255) << "a string that cannot be read";
  EXPECT_TRUE(gBoxes.empty()) << "no box without its texts";
  manager->Member[POST_MANAGER_SHOW_MESSAGE_BOX] = saved;
}

TEST_F(SetupUtilityTest, StandardDefaultsAreLoadedWithoutAQuestionAndNothingIsStored) {
  Boot();
  EnterSetup();
  SETUP_UTILITY_PROTOCOL *utility = Utility();
  ASSERT_NE(utility, nullptr);
  int index = IndexOf(u"Setup");
  ASSERT_GE(index, 0);
  ASSERT_NE(gStdDefaultsCache, nullptr);
  // Byte 60 is under a question of the board's forms (the full post check).
  uint8_t *setup = Cached(u"Setup");
  // The byte is set to differ from its default, so the load must really change it for the check to
  // pass.
  const uint8_t standard = gStdDefaultsCache[index].Buffer[60];
  setup[60] = static_cast<uint8_t>(standard ^ 1);
  // The stored variable is captured after the cache was changed, and it has to be the same
  // afterwards: loading defaults changes the cache and leaves storing them to a save.
  Bytes before = Stored(u"Setup");
  gBoxes.clear();
  utility->LoadStandardDefaults();
  EXPECT_TRUE(gBoxes.empty());
  EXPECT_EQ(Cached(u"Setup")[60], standard);
  EXPECT_EQ(Stored(u"Setup"), before);
}

}  // namespace
}  // namespace board_test
