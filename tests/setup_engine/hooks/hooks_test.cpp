// Dispatch over the extension-point table: the caller's default only for
// an absent id, members in order, the valued variants, and the real table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver_runtime.h"
#include "hooks.h"
#include "post_input.h"
#include "post_time_members.h"
#include "post_time_registration.h"
#include "setup_engine.h"
#include "storage_controller.h"
#include "uefi_host/host_firmware.h"

namespace {

// Each stub appends its own tag (1, 2 or 9) and the arguments it saw, so one comparison checks who
// ran, in what order and with what. SetUp empties the list before each HookTest; a test that makes
// several dispatches clears it in between.
std::vector<std::pair<int, UINT64>> gCalls;

UINT64 First(UINT64 a, UINT64) {
  gCalls.push_back({1, a});
  return 0x01;
}
// The result has a bit above the low byte, so a caller can tell a full-width result (0x102) from
// one cut to a byte (0x02).
UINT64 Second(UINT64 a, UINT64 b) {
  gCalls.push_back({2, a + b});
  return 0x102;
}
// Tag 9 and the result 0x77 occur in no other stub, so either one shows that the caller's default
// ran.
UINT64 Fallback(UINT64 a, UINT64 b) {
  gCalls.push_back({9, a + b});
  return 0x77;
}
// Changes the key record it is given and answers with its first byte.
UINT64 KeyFirst(UINT64 record, UINT64) {
  ENGINE_KEY_RECORD *key = reinterpret_cast<ENGINE_KEY_RECORD *>(record);
  UINT64 seen = key->Bytes[0];
  // Spoils the record on purpose: if the next member were handed the same copy, it would read 0xEE
  // instead of the caller's byte.
  key->Bytes[0] = 0xEE;
  return seen;
}
UINT64 KeySecond(UINT64 record, UINT64) { return 0x100 + reinterpret_cast<ENGINE_KEY_RECORD *>(record)->Bytes[0]; }

// Turns a function's address into a table word. Ids, member addresses and the closing 0 all share
// one UINT64 array.
template <typename F>
UINT64 W(F *f) {
  return reinterpret_cast<UINT64>(f);
}

class HookTest : public ::testing::Test {
 protected:
  void SetUp() override { gCalls.clear(); }
  // The tests' tables are local arrays, so the active pointer must be dropped before the next
  // test. With null set, lookups use gHookTable, which the real-table tests rely on.
  void TearDown() override { SetActiveHookTable(nullptr); }
};

TEST_F(HookTest, DefaultRunsOnlyForAnAbsentId) {
  // An entry is an id, one word that is not run as a member, then the members up to the next id.
  // Here HOOK_CHANGES_SAVED has members at indexes 2 and 3, and HOOK_RESERVED_27 at index 4 has
  // none.
  const UINT64 table[] = {HOOK_CHANGES_SAVED, W(&CallHook),  W(&First),      W(&Second),
                          HOOK_RESERVED_27,   W(&CallHook),  HOOK_ENCODE_PASSWORD, W(&CallHookWithArgs),
                          W(&EmptyHandler),   HOOK_TABLE_END, W(&EmptyHandler), 0};
  SetActiveHookTable(table);
  CallHook(HOOK_CHANGES_SAVED, Fallback);
  EXPECT_EQ(gCalls, (std::vector<std::pair<int, UINT64>>{{1, 0}, {2, 0}})) << "members in table order, no default";
  gCalls.clear();
  EXPECT_EQ(CallHookWithContext(HOOK_RESERVED_27, Fallback, 5), 0u) << "present without members: nothing, 0";
  CallHookWithArgs(HOOK_ENCODE_PASSWORD, Fallback, nullptr, 3);
  EXPECT_TRUE(gCalls.empty()) << "only the empty member runs";
  CallHookWithArgs(HOOK_DEFAULTS_LOADED, Fallback, reinterpret_cast<VOID *>(40), 2);
  EXPECT_EQ(gCalls, (std::vector<std::pair<int, UINT64>>{{9, 42}})) << "absent: the default once, with the arguments";
  // First returns 0x01 and Second 0x102. ORing them would give 0x103, so this also shows that the
  // results are not combined here.
  EXPECT_EQ(CallHookWithContext(HOOK_CHANGES_SAVED, Fallback, 7), 0x102u) << "the last member's result";
}

TEST_F(HookTest, FindHookRangeBoundsAtTheNextIdAndTheEnd) {
  const UINT64 table[] = {HOOK_POST_LOGO, 1, 10, 11, HOOK_ENTERING_SETUP, 2, HOOK_TABLE_END, 3, 0};
  SetActiveHookTable(table);
  // Starts from a value that no range in this table has, so an output left unwritten cannot pass
  // for a real index.
  UINT64 first = 99, last = 99;
  // The id is at index 0 and its extra word at 1, so the members 10 and 11 are at 2 and 3. The
  // lookup only reads words, so plain numbers serve as members.
  EXPECT_EQ(FindHookRange(HOOK_POST_LOGO, &first, &last), 2u);
  EXPECT_EQ(last, 3u);
  // The id is at index 4 and the end word at 6, so first is 6 and last is 5; a loop from first to
  // last then runs zero times.
  EXPECT_EQ(FindHookRange(HOOK_ENTERING_SETUP, &first, &last), 6u);
  EXPECT_EQ(last, 5u) << "no members: last is first - 1";
  // 0 can mean "absent" because a member list never starts before index 2. The output is reset
  // too: first still held 6 from the lookup above.
  EXPECT_EQ(FindHookRange(HOOK_RESERVED_24, &first, &last), 0u);
  EXPECT_EQ(first, 0u);
}

TEST_F(HookTest, MemberAddressWithIdLikeLowBitsDoesNotEndTheList) {
  // A member above 4 GiB whose bits 16-31 are all ones is still a member.
  const UINT64 lookalike = 0x00007F00FFFF1230ULL;
  const UINT64 table[] = {HOOK_POST_LOGO, 1, 10, lookalike, 11, HOOK_TABLE_END, 3, 0};
  SetActiveHookTable(table);
  UINT64 first = 0, last = 0;
  ASSERT_EQ(FindHookRange(HOOK_POST_LOGO, &first, &last), 2u);
  // The members are at 2, 3 and 4. Judging a word by its low 32 bits alone would stop at the
  // lookalike and give 2.
  EXPECT_EQ(last, 4u);
}

TEST_F(HookTest, PasswordCheckOrsTheMembersAndKeyMembersSeeFreshCopies) {
  const UINT64 table[] = {HOOK_POST_PASSWORD_CHECK, 1, W(&First), W(&Second),
                          HOOK_MAP_KEY_TO_ACTION, 1, W(&KeyFirst), W(&KeySecond),
                          HOOK_TABLE_END, 3, 0};
  SetActiveHookTable(table);
  // 0x01 | 0x102 is 0x103, and only the low byte is left in the answer.
  EXPECT_EQ(CallPasswordCheckHook(), 0x03);
  ENGINE_KEY_RECORD key = {};
  key.Bytes[0] = 0x21;
  // KeySecond adds 0x100 to the byte it reads: 0x21 gives 0x121, while a record shared with
  // KeyFirst would give 0x1EE.
  EXPECT_EQ(MapKeyToAction(&key), 0x121u) << "the second member saw the caller's record unchanged";
  EXPECT_EQ(key.Bytes[0], 0x21) << "the caller's record is never changed";
}

TEST_F(HookTest, EveryIdIsInTheTableWithItsMembers) {
  // No table is set in this test, so the ids are looked up in the real one. The loop needs the ids
  // to be consecutive.
  for (UINT32 id = HOOK_POST_LOGO; id <= HOOK_RESERVED_27; id++) {
    UINT64 first = 0, last = 0;
    EXPECT_NE(FindHookRange(id, &first, &last), 0u) << std::hex << id;
  }
  // The logo's and the popup boot menu's members are real functions, found in the table by address.
  const auto word = [](HOOK_MEMBER member) { return reinterpret_cast<UINT64>(member); };
  UINT64 first = 0, last = 0;
  ASSERT_NE(FindHookRange(HOOK_POST_LOGO, &first, &last), 0u);
  EXPECT_EQ(gHookTable[first], word(DrawPostLogoScreen));
  EXPECT_EQ(gHookTable[first + 2], word(DrawHiResPostLogo));
  ASSERT_NE(FindHookRange(HOOK_BEFORE_EFI_BOOT, &first, &last), 0u);
  EXPECT_EQ(gHookTable[first + 1], word(SetGopModeFromEdid));
  ASSERT_NE(FindHookRange(HOOK_SHOW_BOOT_MENU, &first, &last), 0u);
  EXPECT_EQ(gHookTable[first], word(ShowBootMenuPopup));
  EXPECT_EQ(CallHookWithContext(HOOK_RESERVED_27, Fallback, 1), 0u);
  EXPECT_EQ(CallHookWithContext(HOOK_RESERVED_10, Fallback, 1), 0u);
  EXPECT_TRUE(gCalls.empty());
}

// The real table's words up to its closing 0 word.
std::vector<UINT64> RealTable() {
  size_t words = 0;
  while (gHookTable[words] != 0) words++;
  // The closing 0 word is copied as well, so a comparison also notices a table whose end has
  // moved.
  return std::vector<UINT64>(gHookTable, gHookTable + words + 1);
}

TEST_F(HookTest, SetHookMemberReplacesOnlyAPlaceTheHookHas) {
  // The hook's other members are the real ones: they run on the firmware.
  ASSERT_NE(HostFirmwareStart(), nullptr);
  UINT64 first = 0, last = 0;
  ASSERT_NE(FindHookRange(HOOK_BEFORE_EFI_BOOT, &first, &last), 0u);
  const std::vector<UINT64> before = RealTable();
  // Position 1 counts from the first member, so it is the word at first + 1. It is kept because
  // the replacement writes to the global table that other tests read.
  const HOOK_MEMBER second = reinterpret_cast<HOOK_MEMBER>(gHookTable[first + 1]);
  ASSERT_EQ(SetHookMember(HOOK_BEFORE_EFI_BOOT, 1, Second), EFI_SUCCESS);
  CallHook(HOOK_BEFORE_EFI_BOOT, Fallback);
  EXPECT_EQ(gCalls, (std::vector<std::pair<int, UINT64>>{{2, 0}})) << "the new member ran in its place";
  ASSERT_EQ(SetHookMember(HOOK_BEFORE_EFI_BOOT, 1, second), EFI_SUCCESS);
  EXPECT_EQ(RealTable(), before) << "put back, the table is as it was";

  // The first two rows fail on the id, the other four on the position or the member.
  // HOOK_TABLE_END does occur in the table, yet it is refused as a hook id.
  const struct {
    const char *name;
    UINT32 id;
    UINTN position;
    HOOK_MEMBER member;
    EFI_STATUS status;
  } refused[] = {
      {"an id the table lacks", 0xFFFF0042, 0, First, EFI_NOT_FOUND},
      {"the end word", static_cast<UINT32>(HOOK_TABLE_END), 0, First, EFI_NOT_FOUND},
      {"past the member list", HOOK_ENCODE_PASSWORD, 1, First, EFI_INVALID_PARAMETER},
      {"a hook without members", HOOK_RESERVED_27, 0, First, EFI_INVALID_PARAMETER},
      {"a null member", HOOK_ENCODE_PASSWORD, 0, nullptr, EFI_INVALID_PARAMETER},
      {"a member word that reads as an id", HOOK_ENCODE_PASSWORD, 0,
       reinterpret_cast<HOOK_MEMBER>(static_cast<UINTN>(HOOK_ENGINE_STARTED)), EFI_INVALID_PARAMETER},
  };
  for (const auto &row : refused) {
    EXPECT_EQ(SetHookMember(row.id, row.position, row.member), row.status) << row.name;
  }
  EXPECT_EQ(RealTable(), before) << "a refused place changes nothing";
  HostFirmwareStop();
}

TEST_F(HookTest, AbsentIdsRunThePostTimeDefaultsOnceHandedOver) {
  // The colour hook is missing, so the caller's default decides.
  const UINT64 table[] = {HOOK_RESERVED_27, W(&CallHook), HOOK_TABLE_END, W(&EmptyHandler), 0};
  SetActiveHookTable(table);
  UINT8 bytes[15];
  UINT8 *colors[15];
  for (int i = 0; i < 15; i++) colors[i] = &bytes[i];

  SetPostTimeOperations(nullptr);
  // The fill makes an untouched byte visible. It is not repeated before the second call, so the
  // colours compared there must have been written by that call.
  memset(bytes, 0xAA, sizeof(bytes));
  GetControlColors(colors);
  EXPECT_EQ(std::vector<UINT8>(bytes, bytes + 15), std::vector<UINT8>(15, 0xAA)) << "the engine alone: nothing";

  SetPostTimeOperations(&gPostTimeOperations);
  GetControlColors(colors);
  EXPECT_EQ(std::vector<UINT8>(bytes, bytes + 15), std::vector<UINT8>(gControlColorTable, gControlColorTable + 15))
      << "handed over: the post-time default colours";
}

}  // namespace

namespace {

// The storage-controller protocol as the SATA member walks it: a device
// list head at byte 88, the command member at slot 22, and device records
// whose link lies 920 bytes in.
struct FakeDevice {
  uint8_t bytes[1024];
};
// The device pointer and a copy of the command's first 49 bytes, one entry for each command sent.
std::vector<std::pair<void *, std::vector<uint8_t>>> gSent;

EFI_STATUS EFIAPI SendCommand(VOID *device, ATA_COMMAND_BLOCK command) {
  gSent.push_back({device, std::vector<uint8_t>(command.Bytes, command.Bytes + 49)});
  return EFI_SUCCESS;
}

}  // namespace

TEST(SataMemberTest, SendsSetFeaturesToTheEligibleDevicesOnly) {
  ASSERT_NE(HostFirmwareStart(), nullptr);
  static const EFI_GUID kStorage = STORAGE_CONTROLLER_PROTOCOL_GUID;
  // This has to run before the protocol is installed further down, while there is no controller to
  // find.
  EXPECT_EQ(SendSataSetFeaturesBeforeReset(0, 0), EFI_NOT_FOUND) << "no controller: the locate failure";
  static uint8_t controller[8 * 23] = {};
  static FakeDevice devices[4] = {};
  // Device 0 eligible; 1 has port 0xFFFF; 2 lacks bit 0x40; 3 has flag bit 2.
  for (int i = 0; i < 4; i++) {
    uint8_t *d = devices[i].bytes;
    memset(d, 0, sizeof(devices[i].bytes));
    // Bytes 187 and 188 hold the port, low byte first: 1 here, and 0xFFFF once both are set to
    // 0xFF for device 1.
    d[187] = 1;
    d[191] = 0x40;
    d[291] = 0x02;
    // A link points at the next record's link field, not at its start, and null ends the list. The
    // walker has to subtract 920 to get back to the record.
    uint8_t *next = i < 3 ? devices[i + 1].bytes + 920 : nullptr;
    memcpy(d + 920, &next, sizeof(next));
  }
  devices[1].bytes[187] = 0xFF;
  devices[1].bytes[188] = 0xFF;
  devices[2].bytes[191] = 0;
  // 0x06 keeps the 0x02 of the eligible device and adds 0x04, so that added bit alone rules device
  // 3 out.
  devices[3].bytes[291] = 0x06;
  uint8_t *head = devices[0].bytes + 920;
  memcpy(controller + 88, &head, sizeof(head));
  STORAGE_SEND_COMMAND send = &SendCommand;
  memcpy(controller + 8 * 22, &send, sizeof(send));
  EFI_HANDLE handle = nullptr;
  // A null handle makes the firmware create a new one, so exactly one controller handle carries
  // the protocol.
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &kStorage, controller, nullptr), EFI_SUCCESS);
  gSent.clear();
  EXPECT_EQ(SendSataSetFeaturesBeforeReset(0, 0), 1u) << "the handle count";
  ASSERT_EQ(gSent.size(), 1u);
  // The callback must get the start of the record, 920 bytes before the address stored in the
  // list.
  EXPECT_EQ(gSent[0].first, devices[0].bytes);
  // Starting from zeros means that a stray value in any other of the 49 bytes fails the comparison
  // too.
  std::vector<uint8_t> expected(49, 0);
  expected[12] = 0x90;
  expected[14] = 6;
  expected[23] = 0xEF;
  EXPECT_EQ(gSent[0].second, expected);
  HostFirmwareStop();
}
