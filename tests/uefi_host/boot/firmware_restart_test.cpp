// The host firmware started, used through all its parts and stopped again
// and again in one process: every start finds the same firmware as the
// first (the same handles, protocols, events and tables; the clock at zero;
// no console, HII list or drive left over), only what the variable store
// file keeps survives a stop, and a stop leaves no pool or page behind and
// the host's own memory from growing round after round.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "boot_fixture.h"
#include "live_allocations.h"
#include "uefi/protocols/acpi_table.h"
#include "uefi/protocols/hii_database.h"
#include "uefi_host/console/host_console.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/misc/host_misc.h"
#include "uefi_host/runtime/host_runtime.h"
#include "uefi_host/storage/host_storage.h"

namespace {

const EFI_GUID kRoundGuid = EFI_GUID_INIT(0x5B0A1D2C, 0x3E4F, 0x4A5B, 0x8C, 0x6D, 0x7E, 0x8F, 0x90, 0xA1, 0xB2, 0xC3);

VOID EFIAPI CountTick(EFI_EVENT, VOID *context) { ++*static_cast<int *>(context); }

// A package list with nothing but its end package.
std::vector<uint8_t> EmptyPackageList(uint8_t tag) {
  std::vector<uint8_t> list(sizeof(EFI_HII_PACKAGE_LIST_HEADER) + 4, 0);
  auto *header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.data());
  header->PackageListGuid = kRoundGuid;
  header->PackageListGuid.Data4[7] = tag;
  header->PackageLength = static_cast<UINT32>(list.size());
  list[sizeof(EFI_HII_PACKAGE_LIST_HEADER)] = 4;  // the end package's length
  list[sizeof(EFI_HII_PACKAGE_LIST_HEADER) + 3] = EFI_HII_PACKAGE_END;
  return list;
}

// Everything one round does with the running firmware; returns the ticks
// its timer counted.
int UseEveryPart(const std::string &dir, int round) {
  std::vector<uint8_t> list = EmptyPackageList(static_cast<uint8_t>(round));
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  EXPECT_EQ(gBS->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&database)),
            EFI_SUCCESS);
  EFI_HII_HANDLE hii = nullptr;
  if (database != nullptr) {
    EXPECT_EQ(database->NewPackageList(database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                       nullptr, &hii),
              EFI_SUCCESS);
  }
  EXPECT_EQ(HostHiiPackageListCount(), 1u);

  HostConsoleQueueText(u"keys left in the queue");
  HostPointerMove(3, 4);
  EXPECT_NE(HostAddDrive(HostDriveKind::UsbStick, dir), nullptr);
  EXPECT_NE(HostAddFirmwareVolume(kRoundGuid, {}), nullptr);

  static int ticks;
  ticks = 0;
  EFI_EVENT timer = nullptr;
  EXPECT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountTick, &ticks, &timer), EFI_SUCCESS);
  EXPECT_EQ(gBS->SetTimer(timer, TimerPeriodic, 100000), EFI_SUCCESS);
  HostClockAdvance(1000000);

  // Left for the stop to take down: a protocol, a pool block, pages, a
  // configuration table, an ACPI table, a status code.
  EFI_HANDLE handle = nullptr;
  EXPECT_EQ(gBS->InstallProtocolInterface(&handle, &kTestProtocolA, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
  VOID *block = nullptr;
  EXPECT_EQ(gBS->AllocatePool(EfiBootServicesData, 64, &block), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS pages = 0;
  EXPECT_EQ(gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &pages), EFI_SUCCESS);
  static int table;
  EXPECT_EQ(gBS->InstallConfigurationTable(&kTestGroup, &table), EFI_SUCCESS);
  EFI_ACPI_TABLE_PROTOCOL *acpi = nullptr;
  EXPECT_EQ(gBS->LocateProtocol(&EFI_ACPI_TABLE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&acpi)), EFI_SUCCESS);
  if (acpi != nullptr) {
    uint8_t bytes[36] = {'T', 'E', 'S', 'T', 36};
    UINTN key = 0;
    EXPECT_EQ(acpi->InstallAcpiTable(acpi, bytes, sizeof(bytes), &key), EFI_SUCCESS);
  }
  HostReportStatusCode(EFI_PROGRESS_CODE, 0x01020304, 0, nullptr, nullptr);

  // The round's number in a stored and in a volatile variable.
  UINT32 value = static_cast<UINT32>(round);
  EXPECT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"Round"), const_cast<EFI_GUID *>(&kRoundGuid),
                             EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(value), &value),
            EFI_SUCCESS);
  EXPECT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"VolatileRound"), const_cast<EFI_GUID *>(&kRoundGuid),
                             EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(value), &value),
            EFI_SUCCESS);
  return ticks;
}

// The round number a variable holds, or -1 when it is not there.
int StoredRound(const char16_t *name) {
  UINT32 value = 0;
  UINTN size = sizeof(value);
  EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(name), const_cast<EFI_GUID *>(&kRoundGuid), nullptr,
                                       &size, &value);
  return EFI_ERROR(status) ? -1 : static_cast<int>(value);
}

TEST(HostFirmwareRestart, TwentyStartsFindTheSameFirmwareAndStopsLeaveNothing) {
  char pattern[] = "/tmp/firmware-restart-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::filesystem::create_directory(dir + "/stick");
  HostFirmwareConfig config;
  config.variableStorePath = dir + "/variables.bin";
  // The one block each round leaves is counted below.
  config.reportPoolAtStop = false;
  HostBootCensus fresh;
  std::pair<size_t, size_t> heapAfterFirstStops;
  for (int round = 0; round < 20 && !::testing::Test::HasFailure(); round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NE(HostFirmwareStart(config), nullptr);
    HostBootCensus started = HostBootCensusNow();
    if (round == 0) fresh = started;
    EXPECT_EQ(HostBootCensusDifference(fresh, started), "");
    EXPECT_EQ(HostClockNow(), 0u);
    EXPECT_EQ(HostVariableStoreWriteCount(), 0u);
    EXPECT_FALSE(HostConsoleInstalled());
    EXPECT_TRUE(HostStatusCodeLog().empty());
    EXPECT_TRUE(HostAcpiTables().empty());
    EXPECT_EQ(StoredRound(u"Round"), round - 1);
    EXPECT_EQ(StoredRound(u"VolatileRound"), -1);

    ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
    EXPECT_EQ(HostHiiPackageListCount(), 0u);
    ASSERT_EQ(HostConsoleInstall(), EFI_SUCCESS);
    EXPECT_EQ(HostConsolePendingKeys(), 0u);
    EXPECT_EQ(UseEveryPart(dir + "/stick", round), 10);

    HostFirmwareStop();
    EXPECT_FALSE(HostFirmwareRunning());
    EXPECT_EQ(gST, nullptr);
    EXPECT_EQ(gBS, nullptr);
    EXPECT_EQ(HostPoolAllocationCount(), 0u);
    EXPECT_EQ(HostPageAllocationCount(), 0u);
    EXPECT_EQ(HostPoolLeakedAtStop(), 1u);
    // What the first stop leaves in the process (containers of the host's
    // that a first use makes) stays; anything more grows with the rounds.
    if (round == 1) heapAfterFirstStops = {LiveHeapAllocations(), LiveHeapBytes()};
    if (round > 1) EXPECT_EQ(std::make_pair(LiveHeapAllocations(), LiveHeapBytes()), heapAfterFirstStops);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
