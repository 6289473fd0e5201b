// Legacy groups matched with their "LegacyDevOrder" records, their device
// lists with readable names, and the records kept in BootOrder's order.
#include <cstring>

#include "driver_runtime.h"
#include "boot_options.h"
#include "drive_names.h"
#include "engine_utility.h"
#include "legacy_groups.h"
#include "uefi/protocols/block_io.h"
#include "variable_cache.h"

// Ties legacy boot options to their device records in the "LegacyDevOrder" variable and answers
// questions about the result. RebuildLegacyGroups reads the BBS tables, walks BootOrder, looks for
// a record for each legacy group and writes both variables back in matching order, filling the
// group's named device list on the way. The query functions read a cached copy of the variable at
// the group's LegacyRecordOffset, so offset, device list and cached image have to describe the
// same order. gLegacyBios is refreshed by LocateLegacyBios, which GetBbsInfo calls before using
// it.
EFI_LEGACY_BIOS_PROTOCOL *gLegacyBios;

namespace {

// Counts characters without the closing zero, so name buffers are declared one larger.
constexpr UINTN kNameChars = 50;
constexpr UINT32 kOrderAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

UINT16 Read16(const UINT8 *p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }
UINT32 Read32(const UINT8 *p) {
  return static_cast<UINT32>(p[0]) | (static_cast<UINT32>(p[1]) << 8) | (static_cast<UINT32>(p[2]) << 16) |
         (static_cast<UINT32>(p[3]) << 24);
}
VOID Write16(UINT8 *p, UINT16 v) {
  p[0] = static_cast<UINT8>(v);
  p[1] = static_cast<UINT8>(v >> 8);
}

// The path returned is the handle's own installed protocol data, so callers only read it and must
// not free it.
EFI_DEVICE_PATH_PROTOCOL *HandlePath(EFI_HANDLE handle) {
  if (handle == nullptr) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, const_cast<EFI_GUID *>(&EFI_DEVICE_PATH_PROTOCOL_GUID),
                                    reinterpret_cast<VOID **>(&path)))) {
    return nullptr;
  }
  return path;
}

UINTN StrLen(const CHAR16 *s) {
  UINTN n = 0;
  while (s[n] != 0) n++;
  return n;
}

// Cuts the text at kNameChars and then writes the zero, so the target needs room for 51
// characters. A null source gives an empty name.
VOID CopyName(CHAR16 *to, const CHAR16 *from) {
  UINTN n = 0;
  for (; from != nullptr && from[n] != 0 && n < kNameChars; n++) to[n] = from[n];
  to[n] = 0;
}

const CHAR16 *TypeName(UINT32 type) {
  switch (type) {
    case BBS_FLOPPY: return u"FDD";
    case BBS_HARDDISK: return u"HDD";
    case BBS_CDROM: return u"CD/DVD ROM";
    case BBS_USB: return u"USB";
    case BBS_EMBED_NETWORK: return u"Embedded Network";
    case BBS_BEV_DEVICE: return u"BEV";
    default: return nullptr;
  }
}

// The BBS entry's own description: ASCII in real-mode memory, at most 50
// characters, control characters as blanks; FALSE when it has none.
BOOLEAN DescriptionOf(const BBS_TABLE *entry, CHAR16 *name) {
  if (entry->DescStringSegment == 0 && entry->DescStringOffset == 0) return FALSE;
  // Real-mode addressing: segment 0xF000 with offset 0x1234 gives 0xF1234.
  UINTN address = static_cast<UINTN>(entry->DescStringSegment) * 16 + entry->DescStringOffset;
  const auto *text = reinterpret_cast<const CHAR8 *>(address);
  UINTN n = 0;
  for (; n < kNameChars && text[n] != 0; n++) {
    // Going through UINT8 keeps bytes above 0x7F from being sign-extended into unrelated
    // characters where CHAR8 is signed.
    CHAR16 c = static_cast<UINT8>(text[n]);
    name[n] = IsControlCharacter(c) ? u' ' : c;
  }
  name[n] = 0;
  return TRUE;
}

// The device path a BBS entry stands for: its handle's, or for a disk
// without one the Block I/O path whose BBS node names its bus, device,
// function and drive number.
EFI_DEVICE_PATH_PROTOCOL *EntryPath(const BBS_TABLE *entry) {
  EFI_DEVICE_PATH_PROTOCOL *path = HandlePath(BbsEntryHandle(entry));
  // Only entries without a path of their own reach the search below; a CD-ROM entry is left out of
  // it and may therefore yield null.
  if (path != nullptr || entry->DeviceType == BBS_CDROM) return path;
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&EFI_BLOCK_IO_PROTOCOL_GUID), nullptr,
                                        &count, &handles))) {
    return nullptr;
  }
  for (UINTN i = 0; i < count && path == nullptr; i++) {
    EFI_DEVICE_PATH_PROTOCOL *candidate = HandlePath(handles[i]);
    UINTN size = MeasureDevicePath(candidate);
    const auto *bytes = reinterpret_cast<const UINT8 *>(candidate);
    for (UINTN at = 0; candidate != nullptr && at + 4 <= size;) {
      UINTN length = Read16(bytes + at + 2);
      if (length < 4 || bytes[at] == END_DEVICE_PATH_TYPE) break;
      // The drive number occupies bytes 7 to 14 of the node, so 15 is the shortest length that can
      // be compared in full.
      if (bytes[at] == BBS_DEVICE_PATH && bytes[at + 1] == 9 && length >= 15 && bytes[at + 4] == entry->Bus &&
          bytes[at + 5] == entry->Device && bytes[at + 6] == entry->Function) {
        UINT64 drive = 0;
        // The field starts at an odd offset, so it is copied out instead of being read through a
        // UINT64 pointer.
        memcpy(&drive, bytes + at + 7, sizeof(drive));
        if (drive == entry->AssignedDriveNumber) {
          path = candidate;
          break;
        }
      }
      at += length;
    }
  }
  // Only the handle array is freed. The path found belongs to its handle and stays usable for the
  // caller.
  FreePoolAndClear(&handles);
  return path;
}

// Fills a device's name: its description, else "<disk> <type>", and the
// size text of its medium when it has one.
VOID NameDevice(const BBS_INFO *info, UINT16 index, UINT32 type, LEGACY_DEVICE_ENTRY *device) {
  // The disabled bits are stripped here, so the list holds the plain index even when the record
  // marks the device as disabled.
  device->BbsIndex = static_cast<UINT16>(index & 0xFF);
  BBS_TABLE *entry = BbsEntryOf(info, index);
  CHAR16 name[kNameChars + 1] = {};
  if (entry == nullptr || !DescriptionOf(entry, name)) {
    CHAR16 *disk = entry != nullptr ? GetLegacyDiskName(BbsEntryHandle(entry), device->BbsIndex, info->HddInfo,
                                                         info->HddCount)
                                    : nullptr;
    // The entry's own type is preferred, and the record's type serves only when the index has no
    // entry. With neither a disk name nor a known type the name becomes "Unknown Unknown".
    const CHAR16 *typeName = TypeName(entry != nullptr ? entry->DeviceType : type);
    FormatUnicodeString(name, kNameChars + 1, u"%s %s", disk != nullptr ? disk : u"Unknown",
                        typeName != nullptr ? typeName : u"Unknown");
    FreePoolAndClear(&disk);
  }
  CHAR16 *sizeText = entry != nullptr ? GetBootDeviceSizeText(EntryPath(entry)) : nullptr;
  if (sizeText != nullptr) {
    // Trailing blanks are trimmed first, so a padded description does not leave a wide gap before
    // the size or use up the room for it.
    UINTN length = StrLen(name);
    while (length > 0 && name[length - 1] == u' ') name[--length] = 0;
    CHAR16 sized[kNameChars + 1] = {};
    FormatUnicodeString(sized, kNameChars + 1, u"%s %s ", name, sizeText);
    memcpy(name, sized, sizeof(name));
    FreePoolAndClear(&sizeText);
  }
  CopyName(device->Name, name);
}

// Enables the disabled indexes that "DisabledDevs" does not list, moves
// the ones still disabled behind the enabled ones, and fills the group's
// device list from the record.
VOID FillGroupFromRecord(const BBS_INFO *info, UINT8 *record, UINTN count, BOOT_OPTION *group) {
  UINT32 type = Read32(record);
  UINT8 *indexes = record + LEGACY_DEV_ORDER_HEADER_SIZE;
  for (UINTN k = 0; k < count; k++) {
    UINT16 index = Read16(indexes + 2 * k);
    if ((index & LEGACY_DEV_DISABLED_MASK) != LEGACY_DEV_DISABLED_MASK) continue;
    BBS_TABLE *entry = BbsEntryOf(info, index);
    // Embedded network indexes are enabled without consulting "DisabledDevs". Other devices need
    // an entry and a path that is not listed, since IsBbsDeviceInDisabledDevs answers TRUE for an
    // entry without a path.
    if (type == BBS_EMBED_NETWORK || (entry != nullptr && !IsBbsDeviceInDisabledDevs(entry))) {
      Write16(indexes + 2 * k, static_cast<UINT16>(index & 0xFF));
    }
  }
  // Each disabled slot is swapped with the first enabled one after it. With x marking disabled, x1
  // 2 x3 4 becomes 2 x1 x3 4 and then 2 4 x3 x1: enabled devices keep their relative order,
  // disabled ones may not.
  for (UINTN k = 0; k < count; k++) {
    if ((Read16(indexes + 2 * k) & LEGACY_DEV_DISABLED_MASK) == 0) continue;
    for (UINTN j = k + 1; j < count; j++) {
      UINT16 later = Read16(indexes + 2 * j);
      if ((later & LEGACY_DEV_DISABLED_MASK) != 0) continue;
      Write16(indexes + 2 * j, Read16(indexes + 2 * k));
      Write16(indexes + 2 * k, later);
      break;
    }
  }
  FreePoolAndClear(&group->Devices);
  // The count is cleared before the allocation, so a failure leaves an empty list and not a count
  // over a null pointer.
  group->DeviceCount = 0;
  group->Devices = static_cast<LEGACY_DEVICE_ENTRY *>(AllocZeroedPool(count * sizeof(LEGACY_DEVICE_ENTRY)));
  if (group->Devices == nullptr) return;
  group->DeviceCount = static_cast<UINT16>(count);
  for (UINTN k = 0; k < count; k++) NameDevice(info, Read16(indexes + 2 * k), type, &group->Devices[k]);
}

// Both variables are written without the non-volatile attribute, so they last only until the next
// reset.
VOID WriteGroupCounts(UINT16 groups) {
  UINT16 zero = 0;
  ReportIfFailed(gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyDev"), const_cast<EFI_GUID *>(&LEGACY_DEV_ORDER_GUID),
                                  EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(groups), &groups));
  ReportIfFailed(gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyGroup"),
                                  const_cast<EFI_GUID *>(&LEGACY_DEV_ORDER_GUID), EFI_VARIABLE_BOOTSERVICE_ACCESS,
                                  sizeof(zero), &zero));
}

}  // namespace

EFI_STATUS LocateLegacyBios() {
  // Located on every call: the protocol may come and go with the module.
  EFI_LEGACY_BIOS_PROTOCOL *bios = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(const_cast<EFI_GUID *>(&EFI_LEGACY_BIOS_PROTOCOL_GUID), nullptr,
                                          reinterpret_cast<VOID **>(&bios));
  // The global is cleared on failure, so a pointer from an earlier successful call is not used
  // after the protocol has gone.
  gLegacyBios = EFI_ERROR(status) ? nullptr : bios;
  return EFI_ERROR(status) ? status : (bios == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS);
}

EFI_STATUS GetBbsInfo(BBS_INFO *info) {
  EFI_STATUS status = LocateLegacyBios();
  if (EFI_ERROR(status)) return status;
  *info = BBS_INFO{};
  status = gLegacyBios->GetBbsInfo(gLegacyBios, &info->HddCount, &info->HddInfo, &info->BbsCount, &info->BbsTable);
  if (EFI_ERROR(status)) return status;
  // A null table gets a count of zero, so bounds checks against the count also cover a missing
  // table.
  if (info->BbsTable == nullptr) info->BbsCount = 0;
  if (info->HddInfo == nullptr) info->HddCount = 0;
  return EFI_SUCCESS;
}

VOID RebuildLegacyGroups() {
  BBS_INFO info;
  if (EFI_ERROR(GetBbsInfo(&info))) return;
  UINT32 attributes = 0;
  UINTN orderSize = 0;
  UINTN bootSize = 0;
  UINT8 *stored = static_cast<UINT8 *>(
      ReadVariableAllocated(u"LegacyDevOrder", &LEGACY_DEV_ORDER_GUID, &attributes, &orderSize));
  UINT8 *boot = static_cast<UINT8 *>(ReadVariableAllocated(u"BootOrder", &EFI_GLOBAL_VARIABLE_GUID, nullptr, &bootSize));
  UINT16 groups = 0;
  UINT8 *newOrder = nullptr;
  UINT8 *newBoot = nullptr;
  // Without either variable there is nothing to match, but the counts are still written, with zero
  // groups. A failed allocation goes to done instead and writes nothing.
  if (stored == nullptr || boot == nullptr) goto counts;
  newOrder = static_cast<UINT8 *>(AllocZeroedPool(orderSize));
  newBoot = static_cast<UINT8 *>(AllocZeroedPool(bootSize));
  if (newOrder == nullptr || newBoot == nullptr) goto done;
  {
    // These locals sit in their own block because C++ does not allow a goto to jump past an
    // initialisation into the same scope.
    UINTN orderFill = 0;
    UINTN bootFill = 0;
    for (UINTN b = 0; b + sizeof(UINT16) <= bootSize; b += sizeof(UINT16)) {
      UINT16 number = Read16(boot + b);
      BOOT_OPTION *option = FindBootOption(number);
      UINT16 groupType = 0;
      // Numbers without a loaded option are dropped from the new BootOrder, while options that are
      // not legacy groups are copied through in place.
      if (option == nullptr) continue;
      if (!IsLegacyGroupPath(option->DevicePath, &groupType)) {
        Write16(newBoot + bootFill, number);
        bootFill += 2;
        continue;
      }
      BOOLEAN matched = FALSE;
      for (UINTN at = 0; at < orderSize;) {
        UINTN count = 0;
        if (!LegacyRecordAt(stored, orderSize, at, &count)) goto done;  // damaged: keep what is stored
        UINT8 *record = stored + at;
        UINTN recordSize = LEGACY_DEV_ORDER_HEADER_SIZE + 2 * count;
        // A record is identified through its first index, whose BBS entry supplies the handle that
        // is compared with the option.
        BBS_TABLE *first = BbsEntryOf(&info, Read16(record + LEGACY_DEV_ORDER_HEADER_SIZE));
        if (Read32(record) == groupType && first != nullptr &&
            LegacyRecordMatchesOption(option, record, BbsEntryHandle(first))) {
          Write16(newBoot + bootFill, number);
          bootFill += 2;
          // The copy must be made before the record's type is overwritten below, or the marker
          // would be stored. Since a taken record is not matched again, the copies fit in a buffer
          // of the original size.
          memcpy(newOrder + orderFill, record, recordSize);
          // The offset refers to the new image and not to the stored one: a group whose record is
          // copied second gets the size of the first record as its offset.
          option->LegacyRecordOffset = orderFill;
          groups++;
          // Only the type field is overwritten; the length stays intact, so later walks can still
          // step over this record.
          record[0] = 0xFF;  // taken: no later group matches it
          record[1] = record[2] = record[3] = 0;
          FillGroupFromRecord(&info, newOrder + orderFill, count, option);
          orderFill += recordSize;
          matched = TRUE;
          break;
        }
        at += recordSize;
      }
      // A group without a record loses its device list and, as its number was not copied, its
      // place in BootOrder.
      if (!matched) {
        FreePoolAndClear(&option->Devices);
        option->DeviceCount = 0;
      }
    }
    // The record variable keeps the attributes it was read with. By the UEFI rules a size of zero
    // deletes it, which happens when no group matched.
    ReportIfFailed(gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyDevOrder"),
                                    const_cast<EFI_GUID *>(&LEGACY_DEV_ORDER_GUID), attributes, orderFill, newOrder));
    ReportIfFailed(gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"),
                                    const_cast<EFI_GUID *>(&EFI_GLOBAL_VARIABLE_GUID), kOrderAttributes, bootFill,
                                    newBoot));
  }
counts:
  WriteGroupCounts(groups);
done:
  FreePoolAndClear(&newOrder);
  FreePoolAndClear(&newBoot);
  FreePoolAndClear(&stored);
  FreePoolAndClear(&boot);
}

// Compares the second device path of the stored option with the path of the given handle. An
// option with a single path, or a handle without one, has nothing to compare and counts as a
// match. When the paths differ, the type byte of the handle's first node decides, against the
// record's type or the group's.
BOOLEAN LegacyRecordMatchesOption(const BOOT_OPTION *option, const UINT8 *record, EFI_HANDLE handle) {
  if (option == nullptr || record == nullptr) return FALSE;
  CHAR16 name[16];
  FormatUnicodeString(name, 16, u"Boot%04X", option->Number);
  UINTN size = 0;
  UINT8 *data = static_cast<UINT8 *>(ReadVariableAllocated(name, &EFI_GLOBAL_VARIABLE_GUID, nullptr, &size));
  LOAD_OPTION_VIEW view;
  // An option that cannot be read again keeps its record as before.
  if (data == nullptr || EFI_ERROR(ParseLoadOption(data, size, &view))) {
    FreePoolAndClear(&data);
    return TRUE;
  }
  BOOLEAN answer = TRUE;
  const auto *list = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(view.FilePathList);
  UINTN firstSize = FirstDevicePathSize(list, view.FilePathListLength);
  if (firstSize != 0 && firstSize < view.FilePathListLength) {
    const UINT8 *second = view.FilePathList + firstSize;
    UINTN secondSize = FirstDevicePathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(second),
                                           view.FilePathListLength - firstSize);
    EFI_DEVICE_PATH_PROTOCOL *own = HandlePath(handle);
    UINTN ownSize = MeasureDevicePath(own);
    // The sizes are compared first, so memcmp does not run past the shorter path.
    if (own != nullptr && !(ownSize == secondSize && memcmp(own, second, ownSize) == 0)) {
      UINT16 groupType = 0;
      IsLegacyGroupPath(option->DevicePath, &groupType);
      UINT8 nodeType = own->Type;
      answer = nodeType == Read32(record) || nodeType == groupType;
    }
  }
  FreePoolAndClear(&data);
  return answer;
}

BOOLEAN IsBbsDeviceInDisabledDevs(const BBS_TABLE *entry) {
  EFI_DEVICE_PATH_PROTOCOL *path = HandlePath(BbsEntryHandle(entry));
  // A device without a path cannot be looked up and counts as disabled, whereas a missing variable
  // below means that nothing is disabled.
  if (path == nullptr) return TRUE;
  UINTN size = 0;
  UINT8 *list = static_cast<UINT8 *>(ReadVariableAllocated(u"DisabledDevs", &DISABLED_DEVS_GUID, nullptr, &size));
  if (list == nullptr) return FALSE;
  UINTN pathSize = MeasureDevicePath(path);
  BOOLEAN listed = FALSE;
  for (UINTN at = 0; at < size && !listed;) {
    UINTN one = FirstDevicePathSize(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(list + at), size - at);
    if (one == 0) break;  // damaged from here on: what came before still counts
    // A listed path must agree in size and in every byte; a path that is merely the beginning of a
    // longer one does not count.
    listed = one == pathSize && memcmp(list + at, path, one) == 0;
    at += one;
  }
  FreePoolAndClear(&list);
  return listed;
}

// n counts from 0 over the groups that pass both filters. With groups A (hidden), B and C and
// hiding switched on, n = 1 selects C. When n is too large the previous selection stays.
VOID SelectLegacyGroupByIndex(UINTN n) {
  for (UINT64 i = 0; gBootOptions != nullptr && i < gBootOptionCount; i++) {
    BOOT_OPTION *option = &gBootOptions[i];
    if (!IsLegacyGroupPath(option->DevicePath, nullptr)) continue;
    if (gHideHiddenOptions != 0 && (option->Attributes & LOAD_OPTION_HIDDEN) != 0) continue;
    if (n-- == 0) {
      gSelectedBootOption = option;
      return;
    }
  }
}

// The result points into the group or at a constant text, so it outlives the cached copy but must
// not be freed, nor kept once the group's device list is rebuilt.
const CHAR16 *GetLegacyGroupCurrentName(const BOOT_OPTION *group) {
  if (group == nullptr) return nullptr;
  UINT64 size = 0;
  UINT8 *cached = GetSetupVariableCopy(VARIABLE_INDEX_LEGACY_ORDER_CACHE, &size);
  UINTN count = 0;
  const CHAR16 *name = nullptr;
  if (LegacyRecordAt(cached, static_cast<UINTN>(size), static_cast<UINTN>(group->LegacyRecordOffset), &count)) {
    UINT16 first = Read16(cached + group->LegacyRecordOffset + LEGACY_DEV_ORDER_HEADER_SIZE);
    if (first == gBootPlaceholder) {
      name = u"Disabled in BBS Order";
    } else {
      // The description is the fallback for a first index that no entry of the device list
      // carries.
      name = group->Description;
      for (UINTN k = 0; group->Devices != nullptr && k < group->DeviceCount; k++) {
        if (group->Devices[k].BbsIndex == first) {
          name = group->Devices[k].Name;
          break;
        }
      }
    }
  }
  FreePoolAndClear(&cached);
  return name;
}

BOOLEAN IsLegacyDeviceDisabled(const BOOT_OPTION *group, UINTN device, BOOLEAN useOrder) {
  if (group == nullptr || group->Devices == nullptr || device >= group->DeviceCount) return TRUE;
  UINT64 size = 0;
  UINT8 *cached = CopyCachedVariable(VARIABLE_INDEX_LEGACY_ORDER_CACHE, &size);
  UINTN count = 0;
  // Stays TRUE when the record cannot be read, so an unreadable order shows its devices as
  // disabled.
  BOOLEAN disabled = TRUE;
  UINTN offset = static_cast<UINTN>(group->LegacyRecordOffset);
  if (LegacyRecordAt(cached, static_cast<UINTN>(size), offset, &count)) {
    const UINT8 *indexes = cached + offset + LEGACY_DEV_ORDER_HEADER_SIZE;
    // With useOrder the device is searched for by its BBS index, wherever it stands in the record.
    // Without it, the slot at the device's own position decides, so a placeholder there or a slot
    // past the record means disabled.
    if (useOrder) {
      disabled = IsBootOptionDisabled(group, TRUE);
      BOOLEAN listed = FALSE;
      for (UINTN k = 0; k < count && k < group->DeviceCount; k++) {
        if (Read16(indexes + 2 * k) == group->Devices[device].BbsIndex) listed = TRUE;
      }
      disabled = disabled || !listed;
    } else {
      disabled = (group->Attributes & LOAD_OPTION_ACTIVE) == 0 ||
                 (device < count && Read16(indexes + 2 * device) == gBootPlaceholder) || device >= count;
    }
  }
  FreePoolAndClear(&cached);
  return disabled;
}
