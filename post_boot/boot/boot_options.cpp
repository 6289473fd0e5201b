// Boot#### and Driver#### found by walking the variable names, kept as
// BOOT_OPTION records, and the BootOrder and DriverOrder rebuilt from them:
// listed active options, then unlisted active ones, then inactive ones.
#include <cstring>

#include "driver_runtime.h"
#include "boot_hotkeys.h"
#include "boot_options.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "legacy_groups.h"
#include "setup_engine.h"
#include "uefi/protocols/unicode_collation.h"
#include "variable_cache.h"

// EnumerateLoadOptions drives the work: it empties both lists, fills them through AddOption, picks
// a free placeholder number for each kind, trims the arrays and writes orders and counts back to
// variables. The lists are growable pool arrays held in globals, and lookups return pointers into
// them, so such a pointer lasts only until the array is next grown, trimmed or freed. Hotkey
// variables are picked up in the same walk. A removable-media flow takes a shorter path that reads
// one option and leaves the stored orders alone.
UINT8 gHideHiddenOptions;

namespace {

constexpr UINTN kListGrowth = 10;
// In bytes, not characters: 80 bytes hold 40 CHAR16 with the terminator.
constexpr UINTN kFirstNameBufferSize = 80;

struct OPTION_LIST {
  BOOT_OPTION **options;
  UINT64 *count;
  UINT64 capacity;
};

// Slots allocated, as opposed to slots filled. List pointer, count and capacity must change
// together, since AddOption grows the array only when count equals capacity.
UINT64 gBootCapacity;
UINT64 gDriverCapacity;

// Joins two bytes low byte first, so variable data needs no 16-bit alignment: bytes 1A 00 give
// 0x001A.
UINT16 Read16(const UINT8 *p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }

// The four hex digits that end a name.
UINT16 TrailingHexNumber(const CHAR16 *name, UINTN length) {
  // For "Boot001A" the value runs 0, 0, 1, then (1 << 4) | 10 = 0x1A. Needs at least four
  // characters, and whatever is not 0-9 or a-f is taken as A-F, so callers match the name's
  // pattern first.
  UINT16 value = 0;
  for (UINTN i = length - 4; i < length; i++) {
    CHAR16 c = name[i];
    UINT16 digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c - u'A' + 10;
    value = static_cast<UINT16>((value << 4) | digit);
  }
  return value;
}

UINTN NameLength(const CHAR16 *name) {
  UINTN length = 0;
  while (name[length] != 0) length++;
  return length;
}

// Adds a record for the option variable `name` (the number from its digits);
// a variable that is gone or malformed adds nothing. EFI_OUT_OF_RESOURCES
// when the list cannot grow.
EFI_STATUS AddOption(BOOT_OPTION **list, UINT64 *count, UINT64 *capacity, const CHAR16 *name, UINT16 number,
                     BOOLEAN sized) {
  UINTN size = 0;
  UINT8 *data = static_cast<UINT8 *>(ReadVariableAllocated(name, &EFI_GLOBAL_VARIABLE_GUID, nullptr, &size));
  if (data == nullptr) return EFI_SUCCESS;
  // Also true for the very first record, when both are 0 and the list is null.
  if (*count == *capacity) {
    BOOT_OPTION *grown = static_cast<BOOT_OPTION *>(ReallocBuffer(
        *list, *capacity * sizeof(BOOT_OPTION), (*capacity + kListGrowth) * sizeof(BOOT_OPTION)));
    if (grown == nullptr) {
      FreePoolAndClear(&data);
      return EFI_OUT_OF_RESOURCES;
    }
    *list = grown;
    *capacity += kListGrowth;
  }
  BOOT_OPTION record;
  EFI_STATUS status = FillBootOptionRecord(number, data, size, &record);
  // The raw variable is released before the record is used, so the record must not point into it.
  FreePoolAndClear(&data);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status)) return EFI_SUCCESS;  // malformed: left out, the rest stays
  if (sized) {
    // Appends the device's size text to the description, with the description's trailing spaces
    // cut first: "Disk" plus two spaces and a six-character text needs 4 + 6 + 1 characters. If
    // the allocation fails, the plain description stays.
    CHAR16 *sizeText = GetBootDeviceSizeText(record.DevicePath);
    if (sizeText != nullptr) {
      UINTN length = NameLength(record.Description);
      while (length > 0 && record.Description[length - 1] == u' ') length--;
      UINTN textLength = NameLength(sizeText);
      CHAR16 *joined = static_cast<CHAR16 *>(AllocZeroedPool((length + textLength + 1) * sizeof(CHAR16)));
      if (joined != nullptr) {
        memcpy(joined, record.Description, length * sizeof(CHAR16));
        memcpy(joined + length, sizeText, textLength * sizeof(CHAR16));
        FreePoolAndClear(&record.Description);
        record.Description = joined;
      }
      FreePoolAndClear(&sizeText);
    }
  }
  (*list)[(*count)++] = record;
  return EFI_SUCCESS;
}

// Gives back the unused slots left by growing in steps, so 12 records in 20 slots shrink to 12. An
// empty list is freed outright, and a failed reallocation keeps the larger array with its capacity
// unchanged.
VOID TrimList(BOOT_OPTION **list, UINT64 count, UINT64 *capacity) {
  if (*list == nullptr || count == *capacity) return;
  if (count == 0) {
    FreePoolAndClear(list);
    *capacity = 0;
    return;
  }
  // The old size is passed as the filled part only, because the slots past count hold no records.
  BOOT_OPTION *trimmed = static_cast<BOOT_OPTION *>(
      ReallocBuffer(*list, count * sizeof(BOOT_OPTION), count * sizeof(BOOT_OPTION)));
  if (trimmed == nullptr) return;
  *list = trimmed;
  *capacity = count;
}

// Counts down from 0xFFFF to the first number no option uses: with FFFF and FFFE taken, it returns
// FFFD.
UINT16 FreePlaceholder(BOOT_OPTION *(*find)(UINT16)) {
  UINT16 placeholder = 0xFFFF;
  while (find(placeholder) != nullptr) placeholder--;
  return placeholder;
}

BOOLEAN IsActive(const BOOT_OPTION *option) { return (option->Attributes & LOAD_OPTION_ACTIVE) != 0; }

BOOLEAN Listed(const UINT16 *order, UINTN count, UINT16 number) {
  for (UINTN i = 0; i < count; i++) {
    if (order[i] == number) return TRUE;
  }
  return FALSE;
}

// The order of one list rebuilt from the stored one: listed active options
// in stored order, unlisted active ones, then inactive ones, in list order.
// Duplicates in the stored order count once. Returns the pool array of
// `count` numbers (null when the list is empty or memory is short).
UINT16 *RebuiltOrder(const BOOT_OPTION *list, UINT64 count, const CHAR16 *orderName, BOOT_OPTION *(*find)(UINT16),
                     BOOLEAN driverList) {
  if (count == 0) return nullptr;
  UINT16 *order = static_cast<UINT16 *>(AllocZeroedPool(count * sizeof(UINT16)));
  if (order == nullptr) return nullptr;
  UINTN filled = 0;
  UINTN storedSize = 0;
  UINT8 *stored = static_cast<UINT8 *>(ReadVariableAllocated(orderName, &EFI_GLOBAL_VARIABLE_GUID, nullptr,
                                                             &storedSize));
  // The bound on a whole UINT16 leaves out an odd last byte, and the bound on filled keeps a long
  // stored order inside the array.
  for (UINTN at = 0; stored != nullptr && at + sizeof(UINT16) <= storedSize && filled < count; at += 2) {
    UINT16 number = Read16(stored + at);
    BOOT_OPTION *option = find(number);
    // Example: options 0 and 2 active, 1 inactive, stored order 2, 5, 2. The 5 has no record and
    // the second 2 is already listed, so this pass yields 2, the next adds 0 and the last adds 1.
    if (option != nullptr && IsActive(option) && !Listed(order, filled, number)) order[filled++] = number;
  }
  FreePoolAndClear(&stored);
  for (UINT64 i = 0; i < count && filled < count; i++) {
    if (IsActive(&list[i]) && !Listed(order, filled, list[i].Number)) order[filled++] = list[i].Number;
  }
  // Inactive options lose any place they had in the stored order.
  for (UINT64 i = 0; i < count && filled < count; i++) {
    if (!IsActive(&list[i])) order[filled++] = list[i].Number;
  }
  // Runs last, so a hidden active option ends up behind visible inactive ones too.
  if (gHideHiddenOptions != 0) MoveHiddenOptionsBack(driverList, order, filled);
  return order;
}

// Stored without the non-volatile attribute, so the count is gone after a reset and has to be
// written again on each boot.
VOID WriteCount(const CHAR16 *name, const EFI_GUID *guid, UINT16 value) {
  ReportIfFailed(gRT->SetVariable(const_cast<CHAR16 *>(name), const_cast<EFI_GUID *>(guid),
                                  EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(value), &value));
}

// Non-volatile and runtime access let the order survive a reset and be seen by the operating
// system. A count of 0 makes the data size 0, which SetVariable takes as deleting the variable.
VOID WriteOrder(const CHAR16 *name, const UINT16 *order, UINT64 count) {
  UINT32 attributes =
      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  ReportIfFailed(gRT->SetVariable(const_cast<CHAR16 *>(name), const_cast<EFI_GUID *>(&EFI_GLOBAL_VARIABLE_GUID),
                                  attributes, static_cast<UINTN>(count * sizeof(UINT16)),
                                  const_cast<UINT16 *>(order)));
}

// Each record's own allocations go first, since the array holds the only pointers to them.
// Resetting count and capacity lets AddOption start again from null.
VOID FreeList(BOOT_OPTION **list, UINT64 *count, UINT64 *capacity) {
  for (UINT64 i = 0; *list != nullptr && i < *count; i++) FreeBootOptionRecord(&(*list)[i]);
  FreePoolAndClear(list);
  *count = 0;
  *capacity = 0;
}

// Reads the one option a removable-media boot flow asks for: the first
// entry of the cached BootOrder.
EFI_STATUS AddFirstOrderedOption() {
  UINT64 size = 0;
  UINT8 *order = GetSetupVariableCopy(VARIABLE_INDEX_BOOT_ORDER_CACHE, &size);
  if (order == nullptr) return EFI_SUCCESS;
  EFI_STATUS status = EFI_SUCCESS;
  if (size >= sizeof(UINT16)) {
    CHAR16 name[16];
    UINT16 number = Read16(order);
    FormatUnicodeString(name, 16, u"Boot%04X", number);
    status = AddOption(&gBootOptions, &gBootOptionCount, &gBootCapacity, name, number, TRUE);
  }
  FreePoolAndClear(&order);
  return status;
}

BOOLEAN BootFlowIsRemovable() {
  return ReadBootFlowVariable(u"BootFlow", &BOOT_FLOW_VARIABLE_GUID) == BOOT_FLOW_BOOT_REMOVABLE;
}

// Visits every variable name; options and keys are taken by their names.
EFI_STATUS WalkVariableNames(EFI_UNICODE_COLLATION_PROTOCOL *collation) {
  UINTN bufferSize = kFirstNameBufferSize;
  // Zeroed because GetNextVariableName starts its walk from an empty name.
  CHAR16 *name = static_cast<CHAR16 *>(AllocZeroedPool(bufferSize));
  if (name == nullptr) return EFI_OUT_OF_RESOURCES;
  EFI_GUID guid = {};
  EFI_STATUS result = EFI_SUCCESS;
  for (;;) {
    // Reset on each pass, because the call overwrites it with the size it returned or needs.
    UINTN size = bufferSize;
    EFI_STATUS status = gRT->GetNextVariableName(&size, name, &guid);
    if (status == EFI_BUFFER_TOO_SMALL) {
      // The old name must survive the move to the larger buffer: the retry passes it back as the
      // position to continue from.
      CHAR16 *grown = static_cast<CHAR16 *>(ReallocBuffer(name, bufferSize, size));
      if (grown == nullptr) break;
      name = grown;
      bufferSize = size;
      continue;
    }
    // The normal end of the walk comes here as EFI_NOT_FOUND.
    if (EFI_ERROR(status)) break;
    UINTN length = NameLength(name);
    UINTN bytes = (length + 1) * sizeof(CHAR16);
    // The length test fixes the name at eight characters, (8 + 1) * 2 = 18 bytes, which also meets
    // TrailingHexNumber's minimum. MetaiMatch ignores case, so "Boot001A" fits the lower-case
    // pattern.
    if (bytes == sizeof(u"BOOTXXXX") &&
        collation->MetaiMatch(collation, name, u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]")) {
      result = AddOption(&gBootOptions, &gBootOptionCount, &gBootCapacity, name, TrailingHexNumber(name, length),
                         TRUE);
    } else if (bytes == sizeof(u"DRIVERXXXX") &&
               collation->MetaiMatch(collation, name, u"Driver[0-9a-f][0-9a-f][0-9a-f][0-9a-f]")) {
      result = AddOption(&gDriverOptions, &gDriverOptionCount, &gDriverCapacity, name,
                         TrailingHexNumber(name, length), FALSE);
    } else if (bytes == sizeof(u"KEYXXXX") &&
               collation->MetaiMatch(collation, name, u"Key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]")) {
      LoadBootOptionHotkey(name);
    }
    if (EFI_ERROR(result)) break;
  }
  FreePoolAndClear(&name);
  return result;
}

}  // namespace

UINT32 ReadBootFlowVariable(const CHAR16 *name, const EFI_GUID *guid) {
  UINT32 flow = 0;
  UINTN size = sizeof(flow);
  EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(name), const_cast<EFI_GUID *>(guid), nullptr, &size, &flow);
  // A missing variable, or one of any size but four bytes, reads as 0. A larger one already fails
  // in GetVariable, and the size check catches a smaller one.
  return EFI_ERROR(status) || size != sizeof(flow) ? 0 : flow;
}

static BOOT_OPTION *FindOption(BOOT_OPTION *list, UINT64 count, UINT16 number) {
  for (UINT64 i = 0; list != nullptr && i < count; i++) {
    if (list[i].Number == number) return &list[i];
  }
  return nullptr;
}

BOOT_OPTION *FindBootOption(UINT16 number) { return FindOption(gBootOptions, gBootOptionCount, number); }
BOOT_OPTION *FindDriverOption(UINT16 number) { return FindOption(gDriverOptions, gDriverOptionCount, number); }

// Builds both lists from the variables, rebuilds the orders (except for a
// removable-media boot flow, which lists only its option).
EFI_STATUS EnumerateLoadOptions() {
  // Clears the selected option as well, which would otherwise point into a freed array.
  FreeLoadOptions();
  gBootPlaceholder = 0xFFFF;
  gDriverPlaceholder = 0xFFFF;
  EFI_UNICODE_COLLATION_PROTOCOL *collation = nullptr;
  EFI_STATUS status = LocateUnicodeCollation(&collation);
  if (EFI_ERROR(status)) return status;
  ClearBootOptionHotkeys();
  BOOLEAN removable = BootFlowIsRemovable();
  status = removable ? AddFirstOrderedOption() : WalkVariableNames(collation);
  // Must follow the reading, as the search needs the numbers in use.
  gBootPlaceholder = FreePlaceholder(FindBootOption);
  gDriverPlaceholder = FreePlaceholder(FindDriverOption);
  TrimList(&gBootOptions, gBootOptionCount, &gBootCapacity);
  TrimList(&gDriverOptions, gDriverOptionCount, &gDriverCapacity);
  TrimBootOptionHotkeys();
  // The records read so far stay in the lists, but the orders are not rebuilt, since a partial
  // list would drop the options not yet read from them.
  if (status == EFI_OUT_OF_RESOURCES) return EFI_UNSUPPORTED;
  // In the removable flow the boot list holds at most one option and the driver list none, so a
  // rebuild would cut BootOrder down to that option and delete DriverOrder.
  if (!removable) {
    RebuildBootOrder();
    RebuildDriverOrder();
  }
  return EFI_SUCCESS;
}

VOID FreeLoadOptions() {
  gSelectedBootOption = nullptr;
  FreeList(&gBootOptions, &gBootOptionCount, &gBootCapacity);
  FreeList(&gDriverOptions, &gDriverOptionCount, &gDriverCapacity);
}

// A legacy group shows the name of its current member, falling back to the description when it has
// none. The description belongs to the record, so callers must not free it.
const CHAR16 *GetBootOptionName(const BOOT_OPTION *option) {
  if (option == nullptr) return nullptr;
  if (IsLegacyGroupPath(option->DevicePath, nullptr)) {
    const CHAR16 *name = GetLegacyGroupCurrentName(option);
    if (name != nullptr) return name;
  }
  return option->Description;
}

VOID RebuildBootOrder() {
  UINT16 *order = RebuiltOrder(gBootOptions, gBootOptionCount, u"BootOrder", FindBootOption, FALSE);
  WriteOrder(u"BootOrder", order, order != nullptr ? gBootOptionCount : 0);
  FreePoolAndClear(&order);
  RebuildLegacyGroups();
  if (gVariableCache != nullptr) {
    // Comes after the writes, so the cached copy, which AddFirstOrderedOption reads, matches the
    // new order.
    ReportIfFailed(ReloadCachedVariable(VARIABLE_INDEX_BOOT_ORDER_CACHE));
    ReportIfFailed(ReloadCachedVariable(VARIABLE_INDEX_LEGACY_ORDER_CACHE));
  }
  WriteCount(u"BootManager", &BOOT_MANAGER_VARIABLE_GUID, static_cast<UINT16>(gBootOptionCount));
  WriteCount(u"BootNowCount", &BOOT_NOW_COUNT_VARIABLE_GUID, GetBootEntryCount());
}

VOID RebuildDriverOrder() {
  UINT16 *order = RebuiltOrder(gDriverOptions, gDriverOptionCount, u"DriverOrder", FindDriverOption, TRUE);
  WriteOrder(u"DriverOrder", order, order != nullptr ? gDriverOptionCount : 0);
  FreePoolAndClear(&order);
  if (gVariableCache != nullptr) ReportIfFailed(ReloadCachedVariable(VARIABLE_INDEX_DRIVER_ORDER_CACHE));
  WriteCount(u"DriverManager", &DRIVER_MANAGER_VARIABLE_GUID, static_cast<UINT16>(gDriverOptionCount));
}

// Swaps each hidden number with the next visible one after it. Visible options keep their relative
// order, but hidden ones may not: with 1 and 2 hidden, the order 1, 2, 3 becomes 3, 2, 1.
VOID MoveHiddenOptionsBack(BOOLEAN driverList, UINT16 *order, UINTN count) {
  BOOT_OPTION *(*find)(UINT16) = driverList ? FindDriverOption : FindBootOption;
  auto hidden = [find](UINT16 number) {
    BOOT_OPTION *option = find(number);
    return option != nullptr && (option->Attributes & LOAD_OPTION_HIDDEN) != 0;
  };
  for (UINTN i = 0; order != nullptr && i + 1 < count; i++) {
    if (!hidden(order[i])) continue;
    for (UINTN j = i + 1; j < count; j++) {
      if (hidden(order[j])) continue;
      UINT16 swap = order[i];
      order[i] = order[j];
      order[j] = swap;
      break;
    }
  }
}
