// The system table's configuration table array: add, replace and remove by
// GUID. Each change updates the table's count and CRC and signals the event
// group named by the GUID.
#include <vector>

#include "boot/boot_internal.h"
#include "boot/host_boot.h"

namespace host_boot {
namespace {

// The array the system table points at; host memory, not the driver's pool.
std::vector<EFI_CONFIGURATION_TABLE> gTables;

void Publish() {
  EFI_SYSTEM_TABLE *st = SystemTable();
  if (st == nullptr) return;
  st->NumberOfTableEntries = gTables.size();
  st->ConfigurationTable = gTables.empty() ? nullptr : gTables.data();
  HostSystemTableUpdated();
}

}  // namespace

// Adds or replaces the table for `guid`, or removes it when `table` is null.
// EFI_INVALID_PARAMETER for a null GUID; EFI_NOT_FOUND when removing a GUID
// that has no table.
EFI_STATUS EFIAPI InstallConfigurationTable(const EFI_GUID *guid, VOID *table) {
  if (guid == nullptr) return EFI_INVALID_PARAMETER;
  size_t i = 0;
  while (i < gTables.size() && gTables[i].VendorGuid != *guid) ++i;
  if (i == gTables.size()) {
    if (table == nullptr) return EFI_NOT_FOUND;
    gTables.push_back(EFI_CONFIGURATION_TABLE{*guid, table});
  } else if (table == nullptr) {
    gTables.erase(gTables.begin() + static_cast<std::ptrdiff_t>(i));
  } else {
    gTables[i].VendorTable = table;
  }
  Publish();
  SignalEventGroup(*guid);
  return EFI_SUCCESS;
}

void ConfigurationTablesStop() { gTables.clear(); }

}  // namespace host_boot
