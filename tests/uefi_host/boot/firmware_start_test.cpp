// Start and stop of the host firmware, the system table and its headers, the
// configuration tables, the HOB list and the small services.
#include "boot_fixture.h"
#include "driver_runtime.h"
#include "uefi/pi_hob.h"
#include "uefi/protocols/loaded_image.h"

namespace {

// Checks what a caller sees of the running firmware: sealed tables, configuration tables, the HOB
// list, CRC and memory helpers, the watchdog. The BootTest cases use the st and bs they get from
// the fixture, while the start and stop case drives both calls itself. HeaderCrc works on a copy
// of HeaderSize bytes, so checking a table never alters it. Callbacks record into globals, which
// each test resets before it counts.
UINT32 HeaderCrc(EFI_BOOT_SERVICES *bs, EFI_TABLE_HEADER *header) {
  std::vector<UINT8> copy(header->HeaderSize);
  memcpy(copy.data(), header, header->HeaderSize);
  // The stored checksum was computed with its own field at zero, so the copy needs the same zero
  // or the two would never match.
  reinterpret_cast<EFI_TABLE_HEADER *>(copy.data())->CRC32 = 0;
  UINT32 crc = 0;
  EXPECT_EQ(bs->CalculateCrc32(copy.data(), copy.size(), &crc), EFI_SUCCESS);
  return crc;
}

TEST_F(BootTest, SystemTableIsSealedAndHandedToTheDriverRuntime) {
  EXPECT_EQ(st->Hdr.Signature, EFI_SYSTEM_TABLE_SIGNATURE);
  EXPECT_EQ(st->Hdr.HeaderSize, sizeof(EFI_SYSTEM_TABLE));
  EXPECT_EQ(st->Hdr.CRC32, HeaderCrc(bs, &st->Hdr));
  EXPECT_EQ(bs->Hdr.Signature, EFI_BOOT_SERVICES_SIGNATURE);
  EXPECT_EQ(bs->Hdr.CRC32, HeaderCrc(bs, &bs->Hdr));
  ASSERT_NE(st->RuntimeServices, nullptr);
  EXPECT_EQ(st->RuntimeServices->Hdr.CRC32, HeaderCrc(bs, &st->RuntimeServices->Hdr));
  ASSERT_NE(st->FirmwareVendor, nullptr);
  EXPECT_NE(st->FirmwareVendor[0], u'\0');

  // Every slot of the boot services table is filled.
  auto *slots = reinterpret_cast<void **>(reinterpret_cast<UINT8 *>(bs) + sizeof(EFI_TABLE_HEADER));
  // Past the header the table is treated as an array of pointers: a 24-byte header followed by 8n
  // bytes gives n slots on a 64-bit build.
  size_t count = (sizeof(EFI_BOOT_SERVICES) - sizeof(EFI_TABLE_HEADER)) / sizeof(void *);
  for (size_t i = 0; i < count; ++i) {
    // The reserved slot may be null. It is recognised by its address, so no index has to be kept
    // in step with the table's layout.
    if (reinterpret_cast<UINT8 *>(&slots[i]) == reinterpret_cast<UINT8 *>(&bs->Reserved)) continue;
    EXPECT_NE(slots[i], nullptr) << "boot service slot " << i;
  }

  // Code that goes through the globals must reach the same tables as code that was handed st.
  EXPECT_EQ(gST, st);
  EXPECT_EQ(gBS, bs);
  EXPECT_EQ(gImageHandle, HostImageHandle());
  EFI_LOADED_IMAGE_PROTOCOL *loaded = nullptr;
  ASSERT_EQ(bs->HandleProtocol(HostImageHandle(), &EFI_LOADED_IMAGE_PROTOCOL_GUID, reinterpret_cast<VOID **>(&loaded)),
            EFI_SUCCESS);
  EXPECT_EQ(loaded->SystemTable, st);
  EXPECT_EQ(loaded->Revision, EFI_LOADED_IMAGE_PROTOCOL_REVISION);
}

// The hooks take no argument, so the order they ran in can only be recorded in a global.
std::vector<int> gTeardownOrder;
void TeardownFirst() { gTeardownOrder.push_back(1); }
void TeardownSecond() { gTeardownOrder.push_back(2); }

TEST(HostFirmware, StartTwiceIsRefusedAndStopRunsHooksInReverseAndFreesEverything) {
  StopFirmwareAtEnd stopAtEnd;
  ASSERT_NE(HostFirmwareStart(), nullptr);
  // The refused second start must leave the first run up, which the next check confirms.
  EXPECT_EQ(HostFirmwareStart(), nullptr);
  EXPECT_TRUE(HostFirmwareRunning());
  gTeardownOrder.clear();
  HostAtStop(TeardownFirst);
  HostAtStop(TeardownSecond);

  VOID *leaked = nullptr;
  // One pool block, one allocation of two pages and one handle are left behind on purpose for the
  // stop to clear.
  ASSERT_EQ(gBS->AllocatePool(EfiBootServicesData, 40, &leaked), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS pages = 0;
  ASSERT_EQ(gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 2, &pages), EFI_SUCCESS);
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &kTestProtocolA, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);

  HostFirmwareStop();
  EXPECT_FALSE(HostFirmwareRunning());
  EXPECT_EQ(gTeardownOrder, (std::vector<int>{2, 1}));
  // Only the pool block counts as leaked, neither the pages nor the installed protocol. The figure
  // outlives the stop, although the live counts are already zero.
  EXPECT_EQ(HostPoolLeakedAtStop(), 1u);
  EXPECT_EQ(HostPoolAllocationCount(), 0u);
  EXPECT_EQ(HostPageAllocationCount(), 0u);
  EXPECT_EQ(gBS, nullptr);

  // A new run starts clean: the old handle is unknown, not reused.
  EFI_SYSTEM_TABLE *st = HostFirmwareStart();
  ASSERT_NE(st, nullptr);
  VOID *iface = nullptr;
  // The stale handle is passed only as a value to look up. EFI_UNSUPPORTED would mean that the
  // handle exists but lacks the protocol.
  EXPECT_EQ(st->BootServices->HandleProtocol(handle, &kTestProtocolA, &iface), EFI_INVALID_PARAMETER);
  // The leak figure is back at zero once a new run has started, before that run has stopped.
  EXPECT_EQ(HostPoolLeakedAtStop(), 0u);
  HostFirmwareStop();
}

// Scans the live array through st on each call, because adding or removing a table may change both
// the array and the count. Returns null when no entry has the GUID.
VOID *FindTable(EFI_SYSTEM_TABLE *st, const EFI_GUID &guid) {
  for (UINTN i = 0; i < st->NumberOfTableEntries; ++i) {
    if (st->ConfigurationTable[i].VendorGuid == guid) return st->ConfigurationTable[i].VendorTable;
  }
  return nullptr;
}

int gGroupSignals = 0;
VOID EFIAPI CountGroupSignal(EFI_EVENT, VOID *) { ++gGroupSignals; }

TEST_F(BootTest, ConfigurationTablesAreAddedReplacedAndRemovedWithCrcAndGroupSignal) {
  gGroupSignals = 0;
  EFI_EVENT event = nullptr;
  // The event joins the group with the same GUID as the table installed below, and that shared
  // GUID is what makes a table change signal it.
  ASSERT_EQ(bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountGroupSignal, nullptr, &kTestGroup, &event),
            EFI_SUCCESS);
  // The firmware has tables of its own, such as the HOB list, so counts are compared with this
  // starting value.
  UINTN before = st->NumberOfTableEntries;
  int first = 1, second = 2;
  EXPECT_EQ(bs->InstallConfigurationTable(&kTestGroup, &first), EFI_SUCCESS);
  EXPECT_EQ(st->NumberOfTableEntries, before + 1);
  EXPECT_EQ(FindTable(st, kTestGroup), &first);
  EXPECT_EQ(bs->InstallConfigurationTable(&kTestGroup, &second), EFI_SUCCESS);
  EXPECT_EQ(st->NumberOfTableEntries, before + 1);
  EXPECT_EQ(FindTable(st, kTestGroup), &second);
  // The entry count lies inside the checksummed header, so a change to it must be followed by a
  // new seal.
  EXPECT_EQ(st->Hdr.CRC32, HeaderCrc(bs, &st->Hdr));
  EXPECT_EQ(bs->InstallConfigurationTable(&kTestGroup, nullptr), EFI_SUCCESS);
  EXPECT_EQ(st->NumberOfTableEntries, before);
  EXPECT_EQ(FindTable(st, kTestGroup), nullptr);
  EXPECT_EQ(bs->InstallConfigurationTable(&kTestGroup, nullptr), EFI_NOT_FOUND);
  // Adding, replacing and removing signal once each, which makes three; the failed second removal
  // signals nothing.
  EXPECT_EQ(gGroupSignals, 3);
  EXPECT_EQ(bs->CloseEvent(event), EFI_SUCCESS);
}

TEST_F(BootTest, HobListCarriesBootModeAndCapsulesAndEndsWithTheEndHob) {
  const auto *list = static_cast<const UINT8 *>(FindTable(st, EFI_HOB_LIST_GUID));
  ASSERT_NE(list, nullptr);
  HostHobSetBootMode(BOOT_ON_FLASH_UPDATE);
  // The HOBs record the address and length of a capsule, not its bytes, so the buffers are static.
  static const UINT8 capsuleA[64] = {1};
  static const UINT8 capsuleB[16] = {2};
  ASSERT_EQ(HostHobAddCapsule(capsuleA, sizeof(capsuleA)), EFI_SUCCESS);
  ASSERT_EQ(HostHobAddCapsule(capsuleB, sizeof(capsuleB)), EFI_SUCCESS);
  EXPECT_EQ(FindTable(st, EFI_HOB_LIST_GUID), list) << "rewritten in place";

  // Walk it the way a consumer does: by each HOB's length.
  UINT32 bootMode = 0;
  // The boot mode follows the 8-byte generic header and a 4-byte version, hence offset 12.
  memcpy(&bootMode, list + 12, sizeof(bootMode));
  EXPECT_EQ(bootMode, BOOT_ON_FLASH_UPDATE);
  std::vector<std::pair<UINT64, UINT64>> capsules;
  const UINT8 *at = list;
  // The bound ends the walk even if the end HOB is missing.
  for (int guard = 0; guard < 100; ++guard) {
    EFI_HOB_GENERIC_HEADER header;
    memcpy(&header, at, sizeof(header));
    // A length of zero would keep the walk on the same HOB, so the length is checked before it is
    // used to advance.
    ASSERT_GE(header.HobLength, sizeof(header));
    ASSERT_EQ(header.HobLength % 8, 0u);
    if (header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) break;
    if (header.HobType == EFI_HOB_TYPE_UEFI_CAPSULE) {
      EFI_HOB_UEFI_CAPSULE capsule;
      memcpy(&capsule, at, sizeof(capsule));
      capsules.emplace_back(capsule.BaseAddress, capsule.Length);
    }
    at += header.HobLength;
  }
  EFI_HOB_HANDOFF_INFO_TABLE handoff;
  memcpy(&handoff, list, sizeof(handoff));
  EXPECT_EQ(handoff.Header.HobType, EFI_HOB_TYPE_HANDOFF);
  // The loop breaks before advancing, so at still points to the end HOB itself, and that is the
  // address the handoff table must hold.
  EXPECT_EQ(handoff.EfiEndOfHobList, reinterpret_cast<EFI_PHYSICAL_ADDRESS>(at));
  ASSERT_EQ(capsules.size(), 2u);
  EXPECT_EQ(capsules[0], std::make_pair(reinterpret_cast<UINT64>(capsuleA), UINT64{64}));
  EXPECT_EQ(capsules[1], std::make_pair(reinterpret_cast<UINT64>(capsuleB), UINT64{16}));
}

TEST_F(BootTest, Crc32CopyMemSetMemAndMonotonicCount) {
  char digits[] = "123456789";
  UINT32 crc = 0;
  // The length 9 leaves out the terminating zero.
  ASSERT_EQ(bs->CalculateCrc32(digits, 9, &crc), EFI_SUCCESS);
  EXPECT_EQ(crc, 0xCBF43926u);  // the standard check value

  char text[] = "abcdefgh";
  // Copies "abcd" to offset 2. A plain copy from the lowest byte up would read bytes it had
  // already written and give "abababgh".
  bs->CopyMem(text + 2, text, 4);  // overlapping, forwards
  EXPECT_STREQ(text, "ababcdgh");
  // Copies "babc" down by one. Here a copy from the highest byte down would go wrong and give
  // "cccccdgh".
  bs->CopyMem(text, text + 1, 4);  // overlapping, backwards
  EXPECT_STREQ(text, "babccdgh");
  // SetMem takes the size before the value, the other way round from memset.
  bs->SetMem(text, 3, 'z');
  EXPECT_STREQ(text, "zzzccdgh");
  bs->CopyMem(nullptr, text, 4);  // must not crash
  bs->SetMem(nullptr, 4, 0);

  UINT64 a = 0, b = 0;
  ASSERT_EQ(bs->GetNextMonotonicCount(&a), EFI_SUCCESS);
  ASSERT_EQ(bs->GetNextMonotonicCount(&b), EFI_SUCCESS);
  EXPECT_GT(b, a);
}

TEST_F(BootTest, WatchdogIsRecordedAndExpiresOnTheClock) {
  EXPECT_EQ(bs->SetWatchdogTimer(5, 0x10000, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(HostWatchdog().timeoutSeconds, 5u);
  EXPECT_EQ(HostWatchdog().code, 0x10000u);
  // The clock counts in units of 100 ns, so 5 seconds are 50000000 units; this stops one unit
  // short.
  HostClockAdvance(49999999);
  EXPECT_FALSE(HostWatchdogExpired());
  HostClockAdvance(1);
  EXPECT_TRUE(HostWatchdogExpired());
  // A timeout of zero turns the watchdog off, and the call still counts as a set, which makes two.
  EXPECT_EQ(bs->SetWatchdogTimer(0, 0, 0, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(HostWatchdogExpired());
  EXPECT_EQ(HostWatchdog().setCount, 2u);
}

}  // namespace
