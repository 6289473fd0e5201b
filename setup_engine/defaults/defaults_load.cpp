// Building the standard and manufacturing defaults caches.
#include <cstring>

#include "control_info.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_seams.h"
#include "form_tables.h"
#include "hooks.h"
#include "setup_defaults.h"
#include "uefi/protocols/legacy_bios.h"
#include "variable_cache.h"
#include "varstore_routing.h"

namespace {

// Loading a defaults image keeps the first 80 bytes of the passwords variable, copied as two
// halves of 40 bytes.
constexpr UINT32 kPasswordBytes = 80;
constexpr UINT32 kPasswordHalf = 40;
// A legacy order record starts with a 4-byte type and a 2-byte length. The length counts its own
// two bytes but not the type, so a record takes 4 + length bytes: length 6 means 10 bytes, with
// two 16-bit entries from offset 6.
constexpr UINT32 kLegacyRecordHeader = 6;

static const CHAR16 kStdDefaultsName[] = u"StdDefaults";
static const CHAR16 kMfgDefaultsName[] = u"MfgDefaults";

// Copies the bytes instead of casting the pointer, because records follow each other at offsets
// that need not be aligned.
UINT16 Read16(const UINT8 *at) {
  UINT16 value = 0;
  memcpy(&value, at, sizeof(value));
  return value;
}
UINT32 Read32(const UINT8 *at) {
  UINT32 value = 0;
  memcpy(&value, at, sizeof(value));
  return value;
}

BOOLEAN SkipsControlDefaults(UINT32 index) {
  return index == VARIABLE_INDEX_LANGUAGE || index == VARIABLE_INDEX_BOOT_ORDER ||
         index == VARIABLE_INDEX_LEGACY_DEV_ORDER;
}

// Writes a control's manufacturing and standard defaults at its offset.
VOID WriteControlDefaults(CONTROL_INFO *control, UINT32 firstNewIndex, BOOLEAN intoWorking) {
  // Without a statement there is no op-code to take the offset from, and a zero width leaves
  // nothing to write.
  if (SkipsControlDefaults(control->VariableIndex) || control->DefaultWidth == 0 || control->Statement == 0) return;
  UINT16 offset = GetIfrVariableOffset(reinterpret_cast<const UINT8 *>(control->Statement));
  if (offset == 0xFFFF) return;
  // A failed write is only reported, so one bad control does not keep the others from getting
  // their defaults.
  ReportIfFailed(AccessCacheBytes(CACHE_WRITE, gMfgDefaultsCache, control->VariableIndex, offset,
                                  control->DefaultWidth, ControlMfgDefault(control)));
  ReportIfFailed(AccessCacheBytes(CACHE_WRITE, gStdDefaultsCache, control->VariableIndex, offset,
                                  control->DefaultWidth, ControlStdDefault(control)));
  // The first new variable is the old count itself.
  if (intoWorking && control->VariableIndex >= firstNewIndex) {
    // The working cache gets the standard default only for variables that are new. With an old
    // count of 12, index 11 keeps its working value and index 12 is filled.
    ReportIfFailed(AccessCacheBytes(CACHE_WRITE, gVariableCache, control->VariableIndex, offset,
                                    control->DefaultWidth, ControlStdDefault(control)));
  }
}

// Every variable of an image into the entries of one defaults cache.
VOID ApplyDefaultsImage(const CHAR16 *name, VARIABLE_CACHE_ENTRY *cache) {
  UINTN size = 0;
  UINT8 *image = static_cast<UINT8 *>(ReadVariableAllocated(name, &DEFAULTS_IMAGE_VARIABLE_GUID, nullptr, &size));
  if (image != nullptr && size != 0) {
    // The store only points into the image, so the image must live until the loop is done; the
    // values end up in buffers of their own.
    NVRAM_STORE_INFO store = {};
    store.Base = image;
    store.Size = size;
    InitNvarStore(&store, 0, 1, 0);
    for (UINT32 i = 0; i < gVariableCacheEntries; i++) ReadDefaultsImageVariable(i, &store, &cache[i]);
  }
  FreePoolAndClear(&image);
}

// Buffer and size are cleared together, so that no stale length describes a missing buffer.
VOID EmptyEntry(VARIABLE_CACHE_ENTRY *entry) {
  FreePoolAndClear(&entry->Buffer);
  entry->Size = 0;
}

}  // namespace

// Replaces one cache entry's value with the one the image holds. The entry stays as it is when the
// image lacks the variable or memory runs out.
VOID ReadDefaultsImageVariable(UINT32 index, const NVRAM_STORE_INFO *store, VARIABLE_CACHE_ENTRY *entry) {
  VARIABLE_INFO *variable = GetVariableRecord(index);
  if (variable == nullptr || entry == nullptr) return;
  // The extra zeroed character ends the name even when it fills the whole field of the record.
  CHAR16 name[VARIABLE_NAME_CHARS + 1] = {};
  memcpy(name, VariableName(variable), VARIABLE_NAME_CHARS * sizeof(CHAR16));
  UINTN size = 0;
  EFI_GUID guid = variable->Guid;
  // The first read passes no buffer and only asks for the size, so EFI_BUFFER_TOO_SMALL is the
  // answer that means the variable exists.
  if (ReadNvarVariable(name, &guid, nullptr, &size, nullptr, store) != EFI_BUFFER_TOO_SMALL || size == 0) {
    return;
  }
  UINT8 *value = static_cast<UINT8 *>(AllocZeroedPool(size));
  if (value == nullptr) return;
  if (EFI_ERROR(ReadNvarVariable(name, &guid, nullptr, &size, value, store))) {
    FreePoolAndClear(&value);
    return;
  }
  // Loading defaults never changes the passwords.
  if (index == VARIABLE_INDEX_PASSWORDS && size > kPasswordBytes && entry->Size > kPasswordBytes &&
      entry->Buffer != nullptr) {
    memcpy(value, entry->Buffer, kPasswordHalf);
    memcpy(value + kPasswordHalf, entry->Buffer + kPasswordHalf, kPasswordHalf);
  }
  // A value larger than the entry takes its place, and the entry then owns the new buffer.
  // Otherwise only the start is overwritten: a 4-byte value in a 10-byte entry leaves bytes 4 to 9
  // and the size unchanged.
  if (entry->Size < size) {
    FreePoolAndClear(&entry->Buffer);
    entry->Buffer = value;
    entry->Size = size;
    return;
  }
  memcpy(entry->Buffer, value, size);
  FreePoolAndClear(&value);
}

// Builds both caches in layers, each overriding the one before: the stored variables, the control
// defaults, then the defaults images. Changing that order changes which value wins.
EFI_STATUS BuildDefaultsCaches() {
  UINT32 count = CurrentVariableCount();
  // The old arrays are freed with the old entry count, so this must come before
  // gVariableCacheEntries is updated.
  FreeCacheArray(&gStdDefaultsCache, gVariableCacheEntries);
  FreeCacheArray(&gMfgDefaultsCache, gVariableCacheEntries);
  if (gVariableCache != nullptr && count != gVariableCacheEntries) {
    EFI_STATUS status = ResizeVariableCaches(count);
    if (EFI_ERROR(status)) return status;
  }
  // At least one entry is requested, so that a count of zero is not mistaken for a failed
  // allocation.
  UINTN bytes = (count != 0 ? count : 1) * sizeof(VARIABLE_CACHE_ENTRY);
  gMfgDefaultsCache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool(bytes));
  gStdDefaultsCache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool(bytes));
  if (gMfgDefaultsCache == nullptr || gStdDefaultsCache == nullptr) {
    // Freeing the arrays alone is enough here, as no entry has a buffer yet.
    FreePoolAndClear(&gMfgDefaultsCache);
    FreePoolAndClear(&gStdDefaultsCache);
    return EFI_OUT_OF_RESOURCES;
  }
  gVariableCacheEntries = count;
  for (UINT32 i = 0; i < count; i++) {
    VARIABLE_CACHE_ENTRY *standard = &gStdDefaultsCache[i];
    standard->Buffer = ReadSetupVariable(i, &standard->Size);
    if (standard->Size == 0) continue;
    gMfgDefaultsCache[i].Buffer = static_cast<UINT8 *>(AllocZeroedPool(standard->Size));
    if (gMfgDefaultsCache[i].Buffer == nullptr) continue;
    memcpy(gMfgDefaultsCache[i].Buffer, standard->Buffer, standard->Size);
    // The size is set last, so an entry whose allocation failed stays empty with size 0.
    gMfgDefaultsCache[i].Size = standard->Size;
  }
  UINT32 pages = FinishedPageCount();
  for (UINT32 p = 0; p < pages; p++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(p, &page)) || page->HiiHandle == 0) continue;
    gDefaultsCurrentPage = p;
    for (UINT32 c = 0; c < page->ControlCount; c++) {
      CONTROL_INFO *control = GetPageControl(page, c);
      if (control != nullptr) WriteControlDefaults(control, 0, FALSE);
    }
  }
  // A variable that storage does not hold gets its varstore's size, so a
  // save creates it whole.
  for (UINT32 i = 0; i < count; i++) {
    VARIABLE_INFO *variable = GetVariableRecord(i);
    if (variable == nullptr || variable->Size == 0 || HasOwnLength(i)) continue;
    VARIABLE_CACHE_ENTRY *caches[] = {&gStdDefaultsCache[i], &gMfgDefaultsCache[i]};
    for (VARIABLE_CACHE_ENTRY *entry : caches) {
      if (entry->Buffer == nullptr || entry->Size >= variable->Size) continue;
      UINT8 *grown = static_cast<UINT8 *>(ReallocBuffer(entry->Buffer, entry->Size, variable->Size));
      if (grown == nullptr) continue;
      entry->Buffer = grown;
      entry->Size = variable->Size;
    }
  }
  // The images come after the growing step, so a value shorter than its varstore replaces only the
  // start of the full-size buffer.
  ApplyDefaultsImage(kStdDefaultsName, gStdDefaultsCache);
  ApplyDefaultsImage(kMfgDefaultsName, gMfgDefaultsCache);
  return EFI_SUCCESS;
}

// For pages added later: fills both defaults caches, and the working cache from firstNewIndex on.
// Write failures are reported and not returned, so the result is EFI_SUCCESS in every case.
EFI_STATUS ApplyPageControlDefaults(PAGE_INFO *page, UINT32 firstNewIndex) {
  if (page == nullptr) return EFI_SUCCESS;
  gDefaultsCurrentPage = page->PageNumber;
  for (UINT32 c = 0; c < page->ControlCount; c++) {
    CONTROL_INFO *control = GetPageControl(page, c);
    if (control != nullptr) WriteControlDefaults(control, firstNewIndex, TRUE);
  }
  return EFI_SUCCESS;
}

// Walks the nodes of the handle's device path looking for a USB, USB class or USB WWID messaging
// node. A null handle or one without a device path counts as not USB.
BOOLEAN IsUsbDevicePath(EFI_HANDLE handle) {
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  if (handle == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, reinterpret_cast<VOID **>(&path))) ||
      path == nullptr) {
    return FALSE;
  }
  UINTN size = MeasureDevicePath(path);
  const UINT8 *at = reinterpret_cast<const UINT8 *>(path);
  for (UINTN offset = 0; offset + 4 <= size;) {
    UINT8 type = at[offset];
    UINT8 subType = at[offset + 1];
    UINT16 length = static_cast<UINT16>(at[offset + 2] | (at[offset + 3] << 8));
    // Type 0x7F ends the path or one instance of it, so only the first instance is searched. A
    // length below the 4-byte node header is damaged, and a length of 0 would keep the loop in
    // place forever.
    if (type == 0x7F || length < 4) break;
    if (type == MESSAGING_DEVICE_PATH && (subType == 5 || subType == 15 || subType == 16)) return TRUE;
    offset += length;
  }
  return FALSE;
}

// Arranges the default records in the order of the current LegacyDevOrder variable: for each
// current record, the first matching record of the image is copied. The caller owns the returned
// buffer and keeps ownership of the image; null means no usable order.
UINT8 *MatchDefaultLegacyDevOrder(const UINT8 *image, UINT64 size) {
  EFI_LEGACY_BIOS_PROTOCOL *legacy = nullptr;
  if (image == nullptr || size == 0 ||
      EFI_ERROR(gBS->LocateProtocol(&EFI_LEGACY_BIOS_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&legacy)))) {
    return nullptr;
  }
  UINT16 hddCount = 0;
  HDD_INFO *hdd = nullptr;
  UINT16 bbsCount = 0;
  BBS_TABLE *bbs = nullptr;
  if (EFI_ERROR(legacy->GetBbsInfo(legacy, &hddCount, &hdd, &bbsCount, &bbs)) || bbs == nullptr) return nullptr;
  UINTN currentSize = 0;
  UINT8 *current = static_cast<UINT8 *>(
      ReadVariableAllocated(u"LegacyDevOrder", &LEGACY_DEV_ORDER_GUID, nullptr, &currentSize));
  if (current == nullptr || currentSize != size) {
    FreePoolAndClear(&current);
    return nullptr;
  }
  UINT8 *result = static_cast<UINT8 *>(AllocZeroedPool(size));
  if (result == nullptr) {
    FreePoolAndClear(&current);
    return nullptr;
  }
  // The handle kept in a device's BBS entry, or null for an index the
  // table does not have.
  auto handleOf = [&](UINT16 bbsIndex) -> EFI_HANDLE {
    // Only the low byte is the table index: 0x0203 selects entry 3.
    UINT8 low = static_cast<UINT8>(bbsIndex & 0xFF);
    if (low >= bbsCount) return nullptr;
    EFI_HANDLE handle = nullptr;
    memcpy(&handle, reinterpret_cast<const UINT8 *>(&bbs[low]) + 61, sizeof(handle));
    return handle;
  };
  UINT64 filled = 0;
  BOOLEAN failed = FALSE;
  for (UINT64 at = 0; !failed && at + kLegacyRecordHeader <= size;) {
    UINT32 type = Read32(current + at);
    UINT16 length = Read16(current + at + 4);
    // A damaged current record just ends the walk, while a damaged image record below makes the
    // whole match fail.
    if (length == 0 || length >= size || at + 4 + length > size) break;
    for (UINT64 scan = 0; scan + kLegacyRecordHeader <= size;) {
      UINT16 defaultLength = Read16(image + scan + 4);
      if (defaultLength == 0 || defaultLength >= size || scan + 4 + defaultLength > size) {
        failed = TRUE;
        break;
      }
      BOOLEAN same = Read32(image + scan) == type;
      // Records of type 2 must also agree on whether their first device is USB. A length of 4 is
      // the least that holds one 16-bit entry after the length field.
      if (same && type == 2 && length >= 4 && defaultLength >= 4) {
        same = IsUsbDevicePath(handleOf(Read16(current + at + 6))) == IsUsbDevicePath(handleOf(Read16(image + scan + 6)));
      }
      if (same) {
        // Each search starts at the image's first record, so one record can be copied twice and
        // outgrow the buffer. With size 20, current records of 8 and 12 bytes and a 12-byte image
        // record matching both, the second copy would need 24 bytes.
        if (filled + 4 + defaultLength > size) {
          failed = TRUE;
          break;
        }
        memcpy(result + filled, image + scan, 4ULL + defaultLength);
        filled += 4ULL + defaultLength;
        break;
      }
      scan += 4ULL + defaultLength;
    }
    at += 4ULL + length;
  }
  if (failed) {
    FreePoolAndClear(&result);
  } else if (filled != size) {
    // Some current record found no match or the walk ended early, so the current order is returned
    // whole instead of a partial list.
    memcpy(result, current, size);
  }
  FreePoolAndClear(&current);
  return result;
}

EFI_STATUS LoadDefaultImages() {
  EFI_STATUS result = BuildDefaultsCaches();
  if (EFI_ERROR(result)) return result;
  // BuildDefaultsCaches filled these slots from the stored variables, which hold the present
  // orders and not defaults. Below, only the standard cache is refilled, and only where a default
  // order variable exists.
  const UINT32 slots[] = {VARIABLE_INDEX_BOOT_ORDER, VARIABLE_INDEX_LEGACY_DEV_ORDER, VARIABLE_INDEX_DRIVER_ORDER};
  for (UINT32 slot : slots) {
    if (slot >= gVariableCacheEntries) continue;
    EmptyEntry(&gStdDefaultsCache[slot]);
    EmptyEntry(&gMfgDefaultsCache[slot]);
  }
  FreePoolAndClear(&gLoadedLanguage);
  gLoadedLanguage = ReadSetupVariable(VARIABLE_INDEX_LANGUAGE, &gLoadedLanguageSize);
  struct {
    const CHAR16 *name;
    const EFI_GUID *guid;
    UINT32 slot;
  } orders[] = {{u"DefaultBootOrder", &DEFAULT_BOOT_ORDER_GUID, VARIABLE_INDEX_BOOT_ORDER},
                {u"DefaultDriverOrder", &DEFAULT_DRIVER_ORDER_GUID, VARIABLE_INDEX_DRIVER_ORDER},
                {u"DefaultLegacyDevOrder", &DEFAULT_LEGACY_DEV_ORDER_GUID, VARIABLE_INDEX_LEGACY_DEV_ORDER}};
  for (const auto &order : orders) {
    if (order.slot >= gVariableCacheEntries) continue;
    UINTN size = 0;
    UINT8 *value = static_cast<UINT8 *>(ReadVariableAllocated(order.name, order.guid, nullptr, &size));
    if (value == nullptr) continue;
    VARIABLE_CACHE_ENTRY *entry = &gStdDefaultsCache[order.slot];
    if (order.slot == VARIABLE_INDEX_LEGACY_DEV_ORDER) {
      // The slot was emptied above, so its buffer pointer can be overwritten without a leak. The
      // match returns a buffer of its own, and the value read is freed afterwards.
      entry->Buffer = MatchDefaultLegacyDevOrder(value, size);
      entry->Size = entry->Buffer != nullptr ? size : 0;
      FreePoolAndClear(&value);
    } else {
      // The cache entry takes over the buffer, so it is not freed here.
      entry->Buffer = value;
      entry->Size = size;
    }
  }
  // Called once the default orders are in their slots, so a handler finds them in place.
  CallHook(HOOK_DEFAULT_ORDERS_LOADED, EmptyHandler);
  return result;
}
