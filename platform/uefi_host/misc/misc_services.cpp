// Installs the other services of the host firmware, each on its own handle,
// and clears their state when the firmware stops.
#include "driver_runtime.h"
#include "misc/host_misc.h"
#include "uefi/protocols/acpi_table.h"

// Pairs each protocol GUID with its interface pointer in a table and publishes the pairs through
// the boot services, at most once per firmware run. A flag marks the services as installed; the
// callback registered for the firmware's stop empties the logs and tables and clears the flag, so
// the next run can install again.
EFI_ACPI_TABLE_PROTOCOL *HostAcpiTableProtocol();
void AcpiTableTeardown();

namespace {

bool gInstalled = false;
EFI_STATUS_CODE_PROTOCOL gStatusCode = {HostReportStatusCode};

void MiscTeardown() {
  HostStatusCodeClear();
  AcpiTableTeardown();
  gInstalled = false;
}

}  // namespace

EFI_STATUS HostMiscServicesInstall() {
  if (gInstalled) return EFI_SUCCESS;
  if (!HostFirmwareRunning() || !gBS) return EFI_NOT_READY;
  struct {
    const EFI_GUID *guid;
    void *interface;
  } services[] = {
      {&EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID, &gStatusCode},
      {&EFI_UNICODE_COLLATION_PROTOCOL_GUID, HostUnicodeCollation()},
      {&EFI_UNICODE_COLLATION_PROTOCOL2_GUID, HostUnicodeCollation2()},
      {&EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, HostDevicePathToText()},
      {&EFI_ACPI_TABLE_PROTOCOL_GUID, HostAcpiTableProtocol()},
      {&EFI_RNG_PROTOCOL_GUID, HostRandomNumberGenerator()},
  };
  gInstalled = true;
  HostAtStop(MiscTeardown);
  EFI_STATUS result = EFI_SUCCESS;
  for (const auto &service : services) {
    // A null handle makes the firmware create a new one for each service.
    EFI_HANDLE handle = nullptr;
    EFI_STATUS status = gBS->InstallProtocolInterface(&handle, service.guid, EFI_NATIVE_INTERFACE, service.interface);
    // The first failure is kept; the remaining services are still tried.
    if (EFI_ERROR(status) && !EFI_ERROR(result)) result = status;
  }
  return result;
}
