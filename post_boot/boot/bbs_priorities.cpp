// BBS boot priorities before a legacy boot: the devices of each group in
// the order of its "LegacyDevOrder" record, the groups in boot order;
// devices the record leaves out are not booted.
#include "driver_runtime.h"
#include "boot_options.h"
#include "engine_utility.h"
#include "legacy_groups.h"

namespace {

// Turns stored legacy device orders into the BootPriority numbers of the BBS table. Usable entries
// are first reset to unprioritised; then, group by group, StoredRecord fetches the list of BBS
// indexes, BarUnlisted shuts out the group's devices missing from it, and the listed entries take
// rising numbers from a counter that runs on across the groups. SetBbsPrioritiesForBoot does this
// for one option or a given order, while PrioritizeLegacyDevice gives a chosen device 0 and
// numbers the rest from 1 by BootOrder. Words are read byte by byte, low byte first, so the data
// needs no alignment.
UINT16 Read16(const UINT8 *p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }

// Every entry that is not kept out of booting becomes unprioritised.
VOID ResetPriorities(const BBS_INFO *info) {
  for (UINT16 i = 0; i < info->BbsCount; i++) {
    UINT16 priority = info->BbsTable[i].BootPriority;
    // Entries with these values are left as they are, so a reset does not undo a bar that
    // BarUnlisted set in the same table.
    if (priority != BBS_DO_NOT_BOOT_FROM && priority != BBS_LOWEST_PRIORITY && priority != BBS_IGNORE_ENTRY) {
      info->BbsTable[i].BootPriority = BBS_UNPRIORITIZED_ENTRY;
    }
  }
}

// The group's record in the stored "LegacyDevOrder" (a pool copy of the
// whole variable in *image); FALSE when it is missing or damaged.
BOOLEAN StoredRecord(const BOOT_OPTION *group, UINT8 **image, const UINT8 **indexes, UINTN *count) {
  UINTN size = 0;
  *image = static_cast<UINT8 *>(ReadVariableAllocated(u"LegacyDevOrder", &LEGACY_DEV_ORDER_GUID, nullptr, &size));
  UINTN offset = static_cast<UINTN>(group->LegacyRecordOffset);
  if (!LegacyRecordAt(*image, size, offset, count)) {
    FreePoolAndClear(image);
    return FALSE;
  }
  *indexes = *image + offset + LEGACY_DEV_ORDER_HEADER_SIZE;
  return TRUE;
}

BOOLEAN RecordLists(const UINT8 *indexes, UINTN count, UINT16 bbsIndex) {
  for (UINTN k = 0; k < count; k++) {
    if (Read16(indexes + 2 * k) == bbsIndex) return TRUE;
  }
  return FALSE;
}

// Devices of the group that the record leaves out are not booted.
VOID BarUnlisted(const BBS_INFO *info, const BOOT_OPTION *group, const UINT8 *indexes, UINTN count) {
  for (UINTN d = 0; group->Devices != nullptr && d < group->DeviceCount; d++) {
    BBS_TABLE *entry = BbsEntryOf(info, group->Devices[d].BbsIndex);
    if (entry != nullptr && !RecordLists(indexes, count, group->Devices[d].BbsIndex)) {
      entry->BootPriority = BBS_DO_NOT_BOOT_FROM;
    }
  }
}

}  // namespace

VOID AssignGroupPriorities(const BBS_INFO *info, UINT16 *counter, const BOOT_OPTION *group) {
  UINT8 *image = nullptr;
  const UINT8 *indexes = nullptr;
  UINTN count = 0;
  // Without a usable record the group's entries and the counter stay as they were.
  if (!StoredRecord(group, &image, &indexes, &count)) return;
  BarUnlisted(info, group, indexes, count);
  for (UINTN k = 0; k < count; k++) {
    UINT16 index = Read16(indexes + 2 * k);
    BBS_TABLE *entry = index < 0x100 ? BbsEntryOf(info, index) : nullptr;
    // Barred entries and one that already holds 0 use up no number. From counter 0, a record of 3
    // and 5 gives entry 3 priority 0 and entry 5 priority 1, and the next group starts at 2.
    if (entry == nullptr || entry->BootPriority == 0 || entry->BootPriority == BBS_DO_NOT_BOOT_FROM) continue;
    entry->BootPriority = (*counter)++;
  }
  FreePoolAndClear(&image);
}

EFI_STATUS SetBbsPrioritiesForBoot(const BOOT_OPTION *option, const UINT16 *order, UINTN count) {
  BBS_INFO info;
  EFI_STATUS status = GetBbsInfo(&info);
  if (EFI_ERROR(status)) return status;
  ResetPriorities(&info);
  UINT16 counter = 0;
  // Without an order only the option's own group is numbered; for a null or non-legacy option the
  // reset is all that happens.
  if (order == nullptr) {
    if (option != nullptr && IsLegacyGroupPath(option->DevicePath, nullptr)) {
      AssignGroupPriorities(&info, &counter, option);
    }
    return EFI_SUCCESS;
  }
  for (UINTN i = 0; i < count; i++) {
    BOOT_OPTION *group = FindBootOption(order[i]);
    if (group != nullptr && IsLegacyGroupPath(group->DevicePath, nullptr)) {
      AssignGroupPriorities(&info, &counter, group);
    }
  }
  return EFI_SUCCESS;
}

// Does not reset the table, so the caller must have done that. Only entries still unprioritised
// take a number, which keeps a priority given beforehand and lets a repeated index keep its first
// number.
EFI_STATUS AssignPrioritiesInBootOrder(UINT16 firstPriority) {
  BBS_INFO info;
  EFI_STATUS status = GetBbsInfo(&info);
  if (EFI_ERROR(status)) return status;
  UINTN size = 0;
  UINT8 *boot = static_cast<UINT8 *>(ReadVariableAllocated(u"BootOrder", &EFI_GLOBAL_VARIABLE_GUID, nullptr, &size));
  UINT16 counter = firstPriority;
  // An odd byte at the end is ignored: a size of 5 yields two option numbers.
  for (UINTN b = 0; boot != nullptr && b + sizeof(UINT16) <= size; b += sizeof(UINT16)) {
    BOOT_OPTION *group = FindBootOption(Read16(boot + b));
    if (group == nullptr || !IsLegacyGroupPath(group->DevicePath, nullptr)) continue;
    UINT8 *image = nullptr;
    const UINT8 *indexes = nullptr;
    UINTN count = 0;
    if (!StoredRecord(group, &image, &indexes, &count)) break;
    BarUnlisted(&info, group, indexes, count);
    for (UINTN k = 0; k < count; k++) {
      UINT16 index = Read16(indexes + 2 * k);
      BBS_TABLE *entry = index < 0x100 ? BbsEntryOf(&info, index) : nullptr;
      if (entry != nullptr && entry->BootPriority == BBS_UNPRIORITIZED_ENTRY) entry->BootPriority = counter++;
    }
    FreePoolAndClear(&image);
  }
  FreePoolAndClear(&boot);
  return EFI_SUCCESS;
}

EFI_STATUS PrioritizeLegacyDevice(const BOOT_OPTION *group, UINTN device) {
  if (group == nullptr || group->Devices == nullptr || device >= group->DeviceCount) return EFI_INVALID_PARAMETER;
  BBS_INFO info;
  EFI_STATUS status = GetBbsInfo(&info);
  if (EFI_ERROR(status)) return status;
  // The entry is looked up before the reset, so a device without a BBS entry leaves the table
  // unchanged.
  BBS_TABLE *entry = BbsEntryOf(&info, group->Devices[device].BbsIndex);
  if (entry == nullptr) return EFI_INVALID_PARAMETER;
  ResetPriorities(&info);
  entry->BootPriority = 0;
  return AssignPrioritiesInBootOrder(1);
}
