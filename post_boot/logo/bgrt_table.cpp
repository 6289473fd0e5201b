// The ACPI boot graphics resource table: the captured logo handed to the
// operating system, and its displayed bit cleared once the logo is gone.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "logo.h"
#include "uefi/protocols/acpi_table.h"

namespace {

// Build constants of the table's header.
const CHAR8 kOemId[] = "NORVIK";
// Fills its eight-byte field exactly and is copied by size, so it needs no terminator.
const CHAR8 kOemTableId[8] = {'K', ' ', 'E', ' ', 'L', ' ', 0, 0};
const CHAR8 kCreatorId[4] = {'K', 'E', 'L', ' '};
constexpr UINT32 kOemRevision = 0x01072009;
constexpr UINT32 kCreatorRevision = 0x00010013;

constexpr UINTN kChecksumOffset = 9;
constexpr UINTN kStatusOffset = 38;
constexpr UINTN kImageAddressOffset = 40;

// Stores the low `bytes` bytes, lowest first, at any alignment: kOemRevision becomes 09 20 07 01.
VOID PutLe(UINT8 *at, UINT64 value, UINTN bytes) {
  for (UINTN i = 0; i < bytes; i++) at[i] = static_cast<UINT8>(value >> (8 * i));
}

EFI_ACPI_TABLE_PROTOCOL *LocateAcpiTable() {
  EFI_ACPI_TABLE_PROTOCOL *acpi = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_ACPI_TABLE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&acpi)))) {
    return nullptr;
  }
  return acpi;
}

}  // namespace

// Fills a caller's buffer of at least BGRT_TABLE_SIZE bytes; `image` is stored as an address, so
// the bitmap must outlive the table.
EFI_STATUS BuildBgrtTable(UINT8 *table, UINTN *size, const VOID *image, UINTN x, UINTN y) {
  if (table == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  memset(table, 0, BGRT_TABLE_SIZE);
  memcpy(table, "BGRT", 4);
  PutLe(table + 4, BGRT_TABLE_SIZE, 4);
  table[8] = 1;
  for (UINTN i = 0; i < 6 && kOemId[i] != 0; i++) table[10 + i] = static_cast<UINT8>(kOemId[i]);
  memcpy(table + 16, kOemTableId, 8);
  PutLe(table + 24, kOemRevision, 4);
  memcpy(table + 28, kCreatorId, 4);
  PutLe(table + 32, kCreatorRevision, 4);
  PutLe(table + 36, 1, 2);  // version
  table[kStatusOffset] = 1;  // the image is on screen
  table[39] = 0;             // bitmap
  PutLe(table + kImageAddressOffset, reinterpret_cast<UINT64>(image), 8);
  PutLe(table + 48, x, 4);
  PutLe(table + 52, y, 4);
  UINT8 sum = 0;
  for (UINTN i = 0; i < BGRT_TABLE_SIZE; i++) sum = static_cast<UINT8>(sum + table[i]);
  // Comes last, since a later change to any byte would break the sum. The checksum byte was still
  // zero while summing; a sum of 0x34 gives 0xCC, and both add up to 0 modulo 256.
  table[kChecksumOffset] = static_cast<UINT8>(0 - sum);
  *size = BGRT_TABLE_SIZE;
  return EFI_SUCCESS;
}

// On success the image belongs to the table and RemoveBgrtTable frees it, so it must be pool
// memory. On failure only the table buffer is freed and the image stays with the caller.
EFI_STATUS InstallBgrtTable(VOID *image, UINTN x, UINTN y) {
  EFI_ACPI_TABLE_PROTOCOL *acpi = LocateAcpiTable();
  if (acpi == nullptr) return EFI_NOT_FOUND;
  UINT8 *table = static_cast<UINT8 *>(AllocZeroedPool(BGRT_TABLE_SIZE));
  if (table == nullptr) return EFI_OUT_OF_RESOURCES;
  UINTN size = 0;
  EFI_STATUS status = BuildBgrtTable(table, &size, image, x, y);
  if (!EFI_ERROR(status)) status = acpi->InstallAcpiTable(acpi, table, size, &gBgrtTableKey);
  if (EFI_ERROR(status)) {
    FreePoolAndClear(&table);
    return status;
  }
  // Kept because the later calls edit this copy and read the image address from it.
  gBgrtTable = table;
  return EFI_SUCCESS;
}

// Edits the kept copy, then uninstalls and reinstalls it, as the protocol publishes a copy of its
// own. Repeating the edit is harmless: a status of 0 adds nothing to the checksum.
VOID ClearBgrtDisplayedStatus() {
  if (gBgrtTable == nullptr) return;
  UINT8 *table = static_cast<UINT8 *>(gBgrtTable);
  // Moving the status value into the checksum keeps the byte sum at zero.
  table[kChecksumOffset] = static_cast<UINT8>(table[kChecksumOffset] + table[kStatusOffset]);
  // Must follow the checksum update, which still needs the old status value.
  table[kStatusOffset] = 0;
  EFI_ACPI_TABLE_PROTOCOL *acpi = LocateAcpiTable();
  if (acpi == nullptr) return;
  if (EFI_ERROR(acpi->UninstallAcpiTable(acpi, gBgrtTableKey))) return;
  // A refused reinstall leaves the table out; the next clear finds no key.
  if (EFI_ERROR(acpi->InstallAcpiTable(acpi, table, BGRT_TABLE_SIZE, &gBgrtTableKey))) gBgrtTableKey = 0;
}

VOID RemoveBgrtTable() {
  if (gBgrtTable == nullptr) return;
  EFI_ACPI_TABLE_PROTOCOL *acpi = LocateAcpiTable();
  // While the table stays installed nothing is freed, as it still points at the image.
  if (acpi == nullptr || EFI_ERROR(acpi->UninstallAcpiTable(acpi, gBgrtTableKey))) return;
  UINT8 *table = static_cast<UINT8 *>(gBgrtTable);
  UINT64 image = 0;
  // Reverses PutLe to recover the image address, which has to be read before the table is freed.
  for (UINTN i = 0; i < 8; i++) image |= static_cast<UINT64>(table[kImageAddressOffset + i]) << (8 * i);
  VOID *bmp = reinterpret_cast<VOID *>(image);
  FreePoolAndClear(&bmp);
  FreePoolAndClear(&gBgrtTable);
}
