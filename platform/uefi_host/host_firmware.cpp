// Start and stop of the host firmware: the system table with its boot and
// runtime services, the image handle of the driver under test, the HOB list,
// and the teardown hooks the other parts of the stand-in register.
#include "host_firmware.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "boot/boot_internal.h"
#include "boot/host_boot.h"
#include "driver_runtime.h"
#include "misc/host_misc.h"
#include "runtime/host_runtime.h"

namespace {

const CHAR16 kFirmwareVendor[] = u"Host Firmware";
constexpr UINT32 kFirmwareRevision = 0x00010000;

struct FirmwareState {
  bool running = false;
  HostFirmwareConfig config;
  EFI_SYSTEM_TABLE systemTable{};
  EFI_HANDLE imageHandle = nullptr;
  std::vector<void (*)()> teardowns;
};
FirmwareState gFirmware;

// Header CRC of a table: computed with the CRC field itself zero.
void SealHeader(EFI_TABLE_HEADER *header) {
  header->CRC32 = 0;
  header->CRC32 = host_boot::Crc32(header, header->HeaderSize);
}

}  // namespace

namespace host_boot {

EFI_SYSTEM_TABLE *SystemTable() { return gFirmware.running ? &gFirmware.systemTable : nullptr; }
const HostFirmwareConfig &Config() { return gFirmware.config; }

}  // namespace host_boot

// Brings up the boot services, the system table, the runtime services, the
// driver's image handle and the HOB list, then hands the tables to the driver
// runtime. Returns null when already running or when a step fails.
EFI_SYSTEM_TABLE *HostFirmwareStart(const HostFirmwareConfig &config) {
  if (gFirmware.running) {
    fprintf(stderr, "host firmware: already running; stop it first\n");
    return nullptr;
  }
  gFirmware.config = config;
  gFirmware.teardowns.clear();
  host_boot::PoolStart();
  host_boot::ClockStart(config);

  EFI_SYSTEM_TABLE &st = gFirmware.systemTable;
  st = EFI_SYSTEM_TABLE{};
  st.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  st.Hdr.Revision = EFI_SYSTEM_TABLE_REVISION;
  st.Hdr.HeaderSize = sizeof(EFI_SYSTEM_TABLE);
  st.FirmwareVendor = const_cast<CHAR16 *>(kFirmwareVendor);
  st.FirmwareRevision = kFirmwareRevision;
  st.BootServices = host_boot::BootServicesTable();
  gFirmware.running = true;

  st.RuntimeServices = HostRuntimeServicesCreate(config);
  EFI_STATUS status = st.RuntimeServices != nullptr ? host_boot::CreateDriverImage(&gFirmware.imageHandle)
                                                    : EFI_OUT_OF_RESOURCES;
  if (!EFI_ERROR(status)) status = host_boot::HobListStart();
  if (EFI_ERROR(status)) {
    fprintf(stderr, "host firmware: start failed (status 0x%llx)\n", static_cast<unsigned long long>(status));
    HostFirmwareStop();
    return nullptr;
  }
  SealHeader(&st.Hdr);
  DriverRuntimeInit(gFirmware.imageHandle, &st);
  // Status codes, collation, device-path text and ACPI tables are there from
  // the start, as the firmware's own drivers would have installed them.
  status = HostMiscServicesInstall();
  if (EFI_ERROR(status)) {
    fprintf(stderr, "host firmware: misc services failed (status 0x%llx)\n", static_cast<unsigned long long>(status));
    HostFirmwareStop();
    return nullptr;
  }
  return &st;
}

// Unloads the resident drivers, runs the teardown hooks (last registered
// first), then frees every handle, event, image, table, page and pool
// block, so a new start begins clean.
void HostFirmwareStop() {
  if (!gFirmware.running) return;
  // The drivers go first, while the services they give back to are there.
  host_boot::UnloadResidentDrivers();
  while (!gFirmware.teardowns.empty()) {
    void (*teardown)() = gFirmware.teardowns.back();
    gFirmware.teardowns.pop_back();
    teardown();
  }
  host_boot::ImagesStop();
  host_boot::ControllersStop();
  host_boot::EventsStop();
  host_boot::DatabaseStop();
  host_boot::ConfigurationTablesStop();
  host_boot::MiscStop();
  host_boot::PoolStop();
  host_boot::PagesStop();
  DriverRuntimeInit(nullptr, nullptr);
  gFirmware.systemTable = EFI_SYSTEM_TABLE{};
  gFirmware.imageHandle = nullptr;
  gFirmware.running = false;
}

bool HostFirmwareRunning() { return gFirmware.running; }
EFI_HANDLE HostImageHandle() { return gFirmware.imageHandle; }

void HostAtStop(void (*teardown)()) {
  if (gFirmware.running && teardown != nullptr) gFirmware.teardowns.push_back(teardown);
}

void HostSystemTableUpdated() {
  if (gFirmware.running) SealHeader(&gFirmware.systemTable.Hdr);
}
