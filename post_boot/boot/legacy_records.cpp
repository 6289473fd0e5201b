// Checked access to "LegacyDevOrder" records and BBS table entries: the
// variable comes from storage any program may write, the indexes in it
// from that variable, so every record and index is checked before use.
#include "driver_runtime.h"
#include "legacy_groups.h"

BOOLEAN LegacyRecordAt(const UINT8 *image, UINTN size, UINTN offset, UINTN *count) {
  if (image == nullptr || offset > size || size - offset < LEGACY_DEV_ORDER_HEADER_SIZE) return FALSE;
  UINTN length = static_cast<UINTN>(image[offset + 4]) | (static_cast<UINTN>(image[offset + 5]) << 8);
  if (length < 4 || (length & 1) != 0 || length > size - offset - 4) return FALSE;
  if (count != nullptr) *count = length / 2 - 1;
  return TRUE;
}

BBS_TABLE *BbsEntryOf(const BBS_INFO *info, UINT16 index) {
  UINT16 low = static_cast<UINT16>(index & 0xFF);
  if (info == nullptr || info->BbsTable == nullptr || low >= info->BbsCount) return nullptr;
  return &info->BbsTable[low];
}

EFI_HANDLE BbsEntryHandle(const BBS_TABLE *entry) {
  if (entry == nullptr) return nullptr;
  UINT64 value = static_cast<UINT64>(entry->IBV1) | (static_cast<UINT64>(entry->IBV2) << 32);
  return reinterpret_cast<EFI_HANDLE>(static_cast<UINTN>(value));
}
