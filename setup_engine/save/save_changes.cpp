// Writing every cached variable: the boot and driver orders with their
// options' active bits, the legacy device order, and the rest as cached.
#include <cstring>

#include "boot_option.h"
#include "control_checks.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "hooks.h"
#include "post_time_calls.h"
#include "question_storage.h"
#include "setup_defaults.h"
#include "setup_save.h"
#include "uefi/protocols/legacy_bios.h"
#include "variable_cache.h"

// Carries the working cache of setup variables to storage. SaveSetupChanges passes its gates,
// signals the start, then walks the cache once: the boot and driver orders go through SaveOrder,
// the legacy device order through SaveLegacyDevOrder, and the rest straight to WriteSetupVariable
// unless NothingToSave rules them out. A failed write does not stop the walk, it only turns the
// final answer to FALSE. The special savers also update the option lists in memory, so the active
// bits and legacy record offsets there change with a save.
UINT8 gChangesSaved;
UINT8 gResetRequired;
UINT8 gLoadingDefaults;

// A const object at namespace scope has internal linkage by default; the extern declarations in
// setup_save.h are what make these pointers visible to other sources.
MESSAGE_BOX_TEMPLATE *const gDiscardTemplate = &gMessageBoxTemplates[MESSAGE_BOX_TEMPLATE_LOAD_PREVIOUS];
MESSAGE_BOX_TEMPLATE *const gLoadDefaultsTemplate = &gMessageBoxTemplates[MESSAGE_BOX_TEMPLATE_LOAD_OPTIMIZED];
MESSAGE_BOX_TEMPLATE *const gSaveAndExitTemplate = &gMessageBoxTemplates[MESSAGE_BOX_TEMPLATE_SAVE_AND_EXIT];
MESSAGE_BOX_TEMPLATE *const gExitWithoutSavingTemplate =
    &gMessageBoxTemplates[MESSAGE_BOX_TEMPLATE_EXIT_WITHOUT_SAVING];
MESSAGE_BOX_TEMPLATE *const gSaveAndResetTemplate = &gMessageBoxTemplates[MESSAGE_BOX_TEMPLATE_SAVE_AND_RESET];

BOOLEAN ConfirmWithTemplate(const VOID *messageTemplate) {
  // The box reads the template; it never writes it.
  auto *box = static_cast<MESSAGE_BOX_TEMPLATE *>(const_cast<VOID *>(messageTemplate));
  // Every answer but Yes counts as a refusal, so a box closed in another way changes nothing.
  return PostTime().ShowModalMessageBox(box, MESSAGE_BOX_YES_NO) == MESSAGE_BOX_ANSWER_YES;
}

namespace {

inline constexpr EFI_GUID kGlobalVariableGuid =
    EFI_GUID_INIT(0x8BE4DF61, 0x93CA, 0x11D2, 0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C);
constexpr UINT32 kOrderAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// A record has four bytes, then a length word at offset 4, then device words from offset 6. The
// length counts itself and the device words: length 6 means 4 + 6 = 10 bytes, with devices at 6
// and 8.
constexpr UINT32 kLegacyRecordHeader = 6;

// Copied as bytes because the orders are plain byte buffers, where a word need not be aligned.
UINT16 Read16(const UINT8 *at) {
  UINT16 value = 0;
  memcpy(&value, at, sizeof(value));
  return value;
}
VOID Write16(UINT8 *at, UINT16 value) { memcpy(at, &value, sizeof(value)); }

BOOLEAN IsHidden(const BOOT_OPTION &option) { return (option.Attributes & LOAD_OPTION_HIDDEN) != 0; }
BOOLEAN IsActive(const BOOT_OPTION &option) { return (option.Attributes & LOAD_OPTION_ACTIVE) != 0; }

// What differs between the boot and driver orders, so that SaveOrder can serve both. Placeholder
// is the number that marks a disabled slot in the cached order.
struct ORDER_KIND {
  UINT32 Index;
  BOOT_OPTION *List;
  UINT64 Count;
  UINT16 Placeholder;
  const CHAR16 *NameFormat;
  const CHAR16 *OrderName;
  BOOLEAN SignalChange;
};

// Rewrites the attributes word of every option variable that exists.
EFI_STATUS WriteOptionAttributes(const ORDER_KIND &kind) {
  EFI_STATUS result = EFI_SUCCESS;
  for (UINT64 i = 0; i < kind.Count; i++) {
    CHAR16 name[16] = {};
    // Number 0x1A gives Boot001A or Driver001A; both forms fit the 16 characters with their
    // terminator.
    FormatUnicodeString(name, 16, kind.NameFormat, static_cast<UINT64>(kind.List[i].Number));
    UINTN size = 0;
    UINT8 *value = static_cast<UINT8 *>(ReadVariableAllocated(name, &kGlobalVariableGuid, nullptr, &size));
    if (value == nullptr) continue;
    if (size >= sizeof(UINT32)) {
      // The attributes are the first 32 bits of a load option. SetVariable replaces a whole value,
      // so the rest is written back as it was read.
      memcpy(value, &kind.List[i].Attributes, sizeof(UINT32));
      EFI_STATUS status = gRT->SetVariable(name, const_cast<EFI_GUID *>(&kGlobalVariableGuid), kOrderAttributes,
                                           size, value);
      // One failure does not keep the other options from being written; the last error is the one
      // returned.
      if (EFI_ERROR(status)) result = status;
    }
    FreePoolAndClear(&value);
  }
  return result;
}

// The stored form of a cached order: active bits from its leading run,
// placeholders replaced by the options that are neither active nor hidden.
EFI_STATUS SaveOrder(const ORDER_KIND &kind) {
  VARIABLE_CACHE_ENTRY *entry = &gVariableCache[kind.Index];
  if (kind.List == nullptr || entry->Buffer == nullptr) return EFI_SUCCESS;
  // Never more numbers than the cache holds, nor than there are options.
  UINT64 length = 2 * kind.Count < entry->Size ? 2 * kind.Count : entry->Size & ~1ULL;
  // The length is always whole words: three options and a 10-byte cache give 6, three options and
  // a 5-byte cache give 4. An empty order still asks for two bytes, so that null can only mean a
  // lack of memory.
  UINT8 *order = static_cast<UINT8 *>(AllocZeroedPool(length != 0 ? length : 2));
  if (order == nullptr) return EFI_OUT_OF_RESOURCES;
  // The work is done on a copy; the cached order keeps its placeholders.
  memcpy(order, entry->Buffer, length);
  for (UINT64 i = 0; i < kind.Count; i++) {
    BOOT_OPTION &option = kind.List[i];
    // A hidden option keeps the active bit it has, whether or not the order names it.
    if (IsHidden(option)) continue;
    // An option is active exactly when the cached order names it. This must be settled before
    // placeholders are replaced, since afterwards the order names inactive options too.
    option.Attributes &= ~LOAD_OPTION_ACTIVE;
    for (UINT64 at = 0; at < length; at += 2) {
      if (Read16(order + at) == option.Number) option.Attributes |= LOAD_OPTION_ACTIVE;
    }
  }
  EFI_STATUS result = WriteOptionAttributes(kind);
  // With options 1, 2, 3 and the cached order 2, placeholder, 1, only 3 is inactive, so 2, 3, 1 is
  // stored. The index next only moves forward, so no list entry is used for two placeholders.
  UINT64 next = 0;
  UINT64 kept = 0;
  for (UINT64 at = 0; at < length; at += 2) {
    UINT16 number = Read16(order + at);
    if (number == kind.Placeholder) {
      while (next < kind.Count && (IsActive(kind.List[next]) || IsHidden(kind.List[next]))) next++;
      // A placeholder with no option left to stand for is dropped: the
      // stored order never holds one.
      if (next == kind.Count) continue;
      number = kind.List[next++].Number;
    }
    // Dropped placeholders close up in place: kept never passes at, so no word is overwritten
    // before it is read.
    Write16(order + kept, number);
    kept += 2;
  }
  if (kind.SignalChange) {
    UINTN storedSize = 0;
    // Storage has to be read before the write below, or the comparison would find the new order
    // there.
    UINT8 *stored = static_cast<UINT8 *>(ReadVariableAllocated(kind.OrderName, &kGlobalVariableGuid, nullptr,
                                                               &storedSize));
    if (storedSize != kept || (kept != 0 && memcmp(stored, order, kept) != 0)) {
      ReportIfFailed(SignalProtocolEvent(&LEGACY_ORDER_CHANGED_EVENT_GUID));
    }
    FreePoolAndClear(&stored);
  }
  // If nothing was kept the size is 0, which makes SetVariable delete the order variable.
  EFI_STATUS status =
      gRT->SetVariable(const_cast<CHAR16 *>(kind.OrderName), const_cast<EFI_GUID *>(&kGlobalVariableGuid),
                       kOrderAttributes, kept, order);
  FreePoolAndClear(&order);
  // A failure of the order itself takes precedence over one from the option attributes.
  return EFI_ERROR(status) ? status : result;
}

// The device path of a legacy device: the handle its BBS entry keeps.
EFI_DEVICE_PATH_PROTOCOL *LegacyDevicePath(const BBS_TABLE *bbs, UINT16 bbsCount, UINT16 bbsIndex) {
  // Only the low byte selects the BBS row; the high byte can carry a mark, as in 0xFF03 for row 3.
  UINT8 low = static_cast<UINT8>(bbsIndex & 0xFF);
  if (bbs == nullptr || low >= bbsCount) return nullptr;
  EFI_HANDLE handle = nullptr;
  // The handle starts at byte 61 of the row, no multiple of a pointer's size, so it is copied out
  // rather than dereferenced in place.
  memcpy(&handle, reinterpret_cast<const UINT8 *>(&bbs[low]) + 61, sizeof(handle));
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  if (handle == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, reinterpret_cast<VOID **>(&path)))) {
    return nullptr;
  }
  return path;
}

// Looks at the type and subtype of the first path node only.
BOOLEAN IsLegacyGroup(const BOOT_OPTION &option) {
  const UINT8 *path = reinterpret_cast<const UINT8 *>(option.DevicePath);
  return path != nullptr && path[0] == BBS_DEVICE_PATH && path[1] == BBS_BBS_DP;
}

}  // namespace

// Returns the first match; when there is none, *index is left untouched.
VARIABLE_INFO *FindReservedVarStore(UINT64, UINT32 *index) {
  UINT32 count = CurrentVariableCount();
  for (UINT32 i = 0; i < count; i++) {
    VARIABLE_INFO *variable = GetVariableRecord(i);
    if (variable != nullptr && variable->VarStoreId == RESERVED_VARSTORE_ID) {
      if (index != nullptr) *index = i;
      return variable;
    }
  }
  return nullptr;
}

// Repacks the group records in the sequence of the stored BootOrder and builds two forms of them:
// stored, where placeholders become marked device numbers, and cached, where they remain for
// further editing. The stored BootOrder is used because the cached one may still hold
// placeholders.
EFI_STATUS SaveLegacyDevOrder(VARIABLE_CACHE_ENTRY *entry) {
  // Without the boot manager's groups the cached form cannot be turned back
  // into the stored one; storage keeps what it has.
  if (entry == nullptr || entry->Buffer == nullptr || entry->Size == 0 || gBootOptions == nullptr) return EFI_SUCCESS;
  UINTN orderSize = 0;
  UINT8 *bootOrder = static_cast<UINT8 *>(ReadVariableAllocated(u"BootOrder", &kGlobalVariableGuid, nullptr, &orderSize));
  if (bootOrder == nullptr || orderSize == 0) {
    FreePoolAndClear(&bootOrder);
    return EFI_SUCCESS;
  }
  // Both buffers have the entry's full size and start zeroed, so space not covered by records is
  // written as zeros.
  UINT8 *stored = static_cast<UINT8 *>(AllocZeroedPool(entry->Size));
  UINT8 *cached = static_cast<UINT8 *>(AllocZeroedPool(entry->Size));
  UINT8 *disabled = nullptr;
  UINTN disabledSize = 0;
  if (stored == nullptr || cached == nullptr) {
    FreePoolAndClear(&stored);
    FreePoolAndClear(&cached);
    FreePoolAndClear(&bootOrder);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_LEGACY_BIOS_PROTOCOL *legacy = nullptr;
  BBS_TABLE *bbs = nullptr;
  UINT16 bbsCount = 0;
  if (!EFI_ERROR(gBS->LocateProtocol(&EFI_LEGACY_BIOS_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&legacy)))) {
    UINT16 hddCount = 0;
    HDD_INFO *hdd = nullptr;
    // On failure the table pointer is dropped. Disabled devices are still marked then, but
    // LegacyDevicePath finds no path for them.
    if (EFI_ERROR(legacy->GetBbsInfo(legacy, &hddCount, &hdd, &bbsCount, &bbs))) bbs = nullptr;
  }
  UINT64 filled = 0;
  for (UINTN at = 0; at + 2 <= orderSize; at += 2) {
    BOOT_OPTION *option = PostTime().FindBootOption(Read16(bootOrder + at));
    // An option the boot manager no longer has takes no part.
    if (option == nullptr || !IsLegacyGroup(*option)) continue;
    UINT64 record = option->LegacyRecordOffset;
    // The length word may only be read once the whole six-byte header is known to lie inside the
    // entry.
    if (record + kLegacyRecordHeader > entry->Size) break;
    UINT16 length = Read16(entry->Buffer + record + 4);
    if (length == 0 || length >= entry->Size) break;
    UINT64 bytes = 4ULL + length;
    // Both ends are checked: the record must lie inside the cached entry and still fit into what
    // is left of the new buffers.
    if (record + bytes > entry->Size || filled + bytes > entry->Size) break;
    memcpy(stored + filled, entry->Buffer + record, bytes);
    memcpy(cached + filled, entry->Buffer + record, bytes);
    for (UINT16 d = 0; d < option->DeviceCount && option->Devices != nullptr; d++) {
      UINT16 bbsIndex = option->Devices[d].BbsIndex;
      BOOLEAN present = FALSE;
      for (UINT64 i = kLegacyRecordHeader; i + 2 <= bytes; i += 2) {
        // A word below 0x100 is an enabled device: 0x0003 matches device 3, while 0xFF03 is that
        // device already marked as disabled.
        if ((Read16(stored + filled + i) & 0xFF) == (bbsIndex & 0xFF) && Read16(stored + filled + i) < 0x100) {
          present = TRUE;
        }
      }
      if (present) continue;
      for (UINT64 i = kLegacyRecordHeader; i + 2 <= bytes; i += 2) {
        if (Read16(stored + filled + i) != gBootPlaceholder) continue;
        // The first free placeholder takes the device, so device 3 becomes 0xFF03. The break below
        // keeps one device from filling several slots.
        Write16(stored + filled + i, static_cast<UINT16>(0xFF00 | (bbsIndex & 0xFF)));
        EFI_DEVICE_PATH_PROTOCOL *path = LegacyDevicePath(bbs, bbsCount, bbsIndex);
        UINTN pathSize = MeasureDevicePath(path);
        if (pathSize != 0) {
          UINT8 *grown = static_cast<UINT8 *>(ReallocBuffer(disabled, disabledSize, disabledSize + pathSize));
          if (grown != nullptr) {
            // Paths are appended back to back, in the order the devices are marked. Pointer and
            // size advance together, and only after the buffer has grown.
            memcpy(grown + disabledSize, path, pathSize);
            disabled = grown;
            disabledSize += pathSize;
          }
        }
        break;
      }
    }
    // The offset must follow the record to its new place, because the repacked buffer replaces the
    // cached one after the walk.
    option->LegacyRecordOffset = filled;
    filled += bytes;
  }
  FreePoolAndClear(&bootOrder);
  FreePoolAndClear(&entry->Buffer);
  // The entry now owns this buffer, so it is not freed below. Its size is unchanged, and the old
  // buffer had to live until the last record was copied.
  entry->Buffer = cached;
  UINT32 attributes = 0;
  UINTN oldSize = 0;
  UINT8 *old = static_cast<UINT8 *>(ReadVariableAllocated(u"LegacyDevOrder", &LEGACY_DEV_ORDER_GUID, &attributes, &oldSize));
  // An existing variable keeps its own attributes, since SetVariable refuses a write with
  // different ones; only a new one gets the defaults.
  if (old == nullptr) attributes = kOrderAttributes;
  // The entry's size is not zero here, so a stored size of 0 counts as a change and memcmp is not
  // reached.
  if (oldSize != entry->Size || memcmp(old, stored, entry->Size) != 0) {
    ReportIfFailed(SignalProtocolEvent(&LEGACY_ORDER_CHANGED_EVENT_GUID));
  }
  FreePoolAndClear(&old);
  EFI_STATUS status = gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyDevOrder"), const_cast<EFI_GUID *>(&LEGACY_DEV_ORDER_GUID),
                                       attributes, entry->Size, stored);
  EFI_STATUS devices = gRT->SetVariable(const_cast<CHAR16 *>(u"DisabledDevs"), const_cast<EFI_GUID *>(&BOOT_MANAGER_VARIABLE_GUID),
                                        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, disabledSize,
                                        disabled);
  // With nothing disabled the delete of a missing list is no failure.
  if (disabledSize == 0 && devices == EFI_NOT_FOUND) devices = EFI_SUCCESS;
  FreePoolAndClear(&stored);
  FreePoolAndClear(&disabled);
  // An error from the device list is returned only if the order itself was written.
  return EFI_ERROR(status) ? status : devices;
}

namespace {

// Whether a cached variable has nothing to write: an entry nobody set, one
// that storage holds as it is, or a store of another driver (reached
// through config routing) that the driver never answered for and that
// still holds what setup filled it with (its standard defaults, else
// zeros): sending it would store values nobody chose, to a driver that may
// know no such store.
BOOLEAN NothingToSave(UINT32 index) {
  const VARIABLE_CACHE_ENTRY &entry = gVariableCache[index];
  if (entry.Buffer == nullptr || entry.Size == 0) return TRUE;
  if (StorageHoldsValue(index, entry.Buffer, entry.Size)) return TRUE;
  const VARIABLE_INFO *variable = GetVariableRecord(index);
  // These are written as soon as they differ from storage; the checks below concern only stores
  // reached through routing.
  if (variable == nullptr || (variable->Flags & VARIABLE_FLAG_CACHE_ONLY) != 0 || IsNvramVariable(index, variable)) {
    return FALSE;
  }
  const VARIABLE_CACHE_ENTRY *defaults = gStdDefaultsCache != nullptr ? &gStdDefaultsCache[index] : nullptr;
  if (defaults != nullptr && defaults->Buffer != nullptr && defaults->Size != 0) {
    if (defaults->Size != entry.Size || memcmp(defaults->Buffer, entry.Buffer, entry.Size) != 0) return FALSE;
  } else {
    // Without defaults, four zero bytes count as untouched, while a single nonzero byte among them
    // makes the entry worth writing.
    for (UINT64 at = 0; at < entry.Size; at++) {
      if (entry.Buffer[at] != 0) return FALSE;
    }
  }
  UINT64 storedSize = 0;
  UINT8 *stored = ReadSetupVariable(index, &storedSize);
  // Any buffer returned means the driver answered for the store, so even an untouched value is
  // then sent.
  BOOLEAN neverStored = stored == nullptr;
  FreePoolAndClear(&stored);
  return neverStored;
}

}  // namespace

// A null template skips the question. FALSE can mean that the save was refused before anything was
// written or that some write failed, so it does not prove storage unchanged.
BOOLEAN SaveSetupChanges(const VOID *confirmTemplate) {
  if (confirmTemplate != nullptr && !ConfirmWithTemplate(confirmTemplate)) return FALSE;
  if (CheckNoSubmitIf()) return FALSE;
  if (gVariableCache == nullptr) return FALSE;
  ReportIfFailed(SignalProtocolEvent(&SETUP_SAVING_EVENT_GUID));
  BOOLEAN allWritten = TRUE;
  if (gResetRequired) {
    UINT32 reserved = 0;
    if (FindReservedVarStore(0, &reserved) != nullptr) {
      UINT16 one = 1;
      // Done ahead of the walk, while a change to a cached entry can still be picked up by it.
      if (EFI_ERROR(SetSetupValue(reserved, 0, sizeof(one), &one))) allWritten = FALSE;
    }
  }
  // Built anew for each save, so that lists, counts and placeholders are the current ones.
  const ORDER_KIND boot = {VARIABLE_INDEX_BOOT_ORDER, gBootOptions, gBootOptionCount, gBootPlaceholder,
                           u"Boot%04X", u"BootOrder", TRUE};
  const ORDER_KIND driver = {VARIABLE_INDEX_DRIVER_ORDER, gDriverOptions, gDriverOptionCount, gDriverPlaceholder,
                             u"Driver%04X", u"DriverOrder", FALSE};
  for (UINT32 index = 0; index < gVariableCacheEntries; index++) {
    EFI_STATUS status = EFI_SUCCESS;
    if (index == VARIABLE_INDEX_BOOT_ORDER) {
      status = SaveOrder(boot);
    } else if (index == VARIABLE_INDEX_DRIVER_ORDER) {
      status = SaveOrder(driver);
    } else if (index == VARIABLE_INDEX_LEGACY_DEV_ORDER) {
      // Takes the entry itself, not just its bytes, because its buffer is replaced.
      status = SaveLegacyDevOrder(&gVariableCache[index]);
    } else if (!NothingToSave(index)) {
      status = WriteSetupVariable(index, gVariableCache[index].Buffer, gVariableCache[index].Size);
    }
    if (EFI_ERROR(status)) allWritten = FALSE;
  }
  // The hook and the saved event follow even when a write failed; only the return value tells.
  CallHook(HOOK_CHANGES_SAVED, EmptyHandler);
  ReportIfFailed(SignalProtocolEvent(&SETUP_SAVED_EVENT_GUID));
  return allWritten;
}

// The flags are raised only after a complete save. As gResetRequired is set afterwards, this save
// writes the reserved mark only if a reset was already required.
BOOLEAN SaveChangesAndReset() {
  if (!SaveSetupChanges(gSaveAndResetTemplate)) return FALSE;
  gChangesSaved = 1;
  gResetRequired = 1;
  return TRUE;
}
