// The ACPI Table protocol: installed tables are copied, their checksum set,
// and kept under a fresh key until uninstalled.
#include <cstring>

#include "misc/host_misc.h"
#include "uefi/acpi.h"
#include "uefi/protocols/acpi_table.h"

namespace {

// Keeps ACPI tables handed in through the protocol as private copies, so a caller may free its
// buffer after the install. A copy enters this list under a key, and that key is what uninstalls
// it later. The host side reads the same list back, until teardown empties it and restarts the
// keys.
std::vector<HostAcpiTable> gTables;
UINTN gNextKey = 1;

EFI_STATUS EFIAPI InstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL *This, const VOID *AcpiTableBuffer,
                                   UINTN AcpiTableBufferSize, UINTN *TableKey) {
  if (!This || !AcpiTableBuffer || !TableKey) return EFI_INVALID_PARAMETER;
  if (AcpiTableBufferSize < sizeof(EFI_ACPI_DESCRIPTION_HEADER)) return EFI_INVALID_PARAMETER;
  EFI_ACPI_DESCRIPTION_HEADER header;
  // Copied out because the caller's buffer need not be aligned for the header type.
  memcpy(&header, AcpiTableBuffer, sizeof(header));
  if (header.Length != AcpiTableBufferSize) return EFI_INVALID_PARAMETER;
  HostAcpiTable table;
  const uint8_t *bytes = static_cast<const uint8_t *>(AcpiTableBuffer);
  table.bytes.assign(bytes, bytes + AcpiTableBufferSize);
  uint8_t sum = 0;
  for (uint8_t b : table.bytes) sum = static_cast<uint8_t>(sum + b);
  table.checksumWasValid = sum == 0;
  uint8_t &checksum = table.bytes[offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum)];
  // Makes the bytes add up to 0 modulo 256: with a sum of 0x30 and a stored checksum of 0x10, the
  // new one is 0xE0.
  checksum = static_cast<uint8_t>(checksum - sum);
  table.key = gNextKey++;
  *TableKey = table.key;
  gTables.push_back(std::move(table));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UninstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL *This, UINTN TableKey) {
  if (!This) return EFI_INVALID_PARAMETER;
  for (auto it = gTables.begin(); it != gTables.end(); ++it) {
    if (it->key != TableKey) continue;
    gTables.erase(it);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_ACPI_TABLE_PROTOCOL gAcpiTable = {InstallAcpiTable, UninstallAcpiTable};

}  // namespace

const std::vector<HostAcpiTable> &HostAcpiTables() { return gTables; }

EFI_ACPI_TABLE_PROTOCOL *HostAcpiTableProtocol() { return &gAcpiTable; }

void AcpiTableTeardown() {
  gTables.clear();
  gNextKey = 1;
}
