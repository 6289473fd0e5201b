// Building the working cache and its baseline from storage, the cached
// forms of the orders, and growing the caches when form sets are added.
#include <cstring>

#include "boot_option.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "form_loading.h"
#include "form_seams.h"
#include "form_tables.h"
#include "gui_setup_seams.h"
#include "hook_table.h"
#include "hooks.h"
#include "page_info.h"
#include "post_time_calls.h"
#include "setup_defaults.h"
#include "startup.h"
#include "variable_cache.h"

// Builds the working cache from a snapshot of storage, fills its gaps from the defaults, and keeps
// the working cache and both default caches at one shared length as variables are added.
// InitSetupData drives the start: forms, default images, then LoadVariableCache, which takes its
// bytes from CopyVariableBaseline and rewrites the cached orders. GrowVariableCache later extends
// the same arrays for an added form set and updates its pages. Each entry owns its buffer, so
// values are copied between arrays and never shared.
VARIABLE_CACHE_ENTRY *gVariableCache;
VARIABLE_CACHE_ENTRY *gStdDefaultsCache;
VARIABLE_CACHE_ENTRY *gMfgDefaultsCache;
UINT32 gVariableCacheEntries;
// Snapshot of storage with a count of its own, because it is freed and rebuilt independently of
// the three caches.
VARIABLE_CACHE_ENTRY *gVariableBaseline;
UINT32 gVariableBaselineCount;
UINT8 *gLoadedLanguage;
UINT64 gLoadedLanguageSize;

namespace {

constexpr UINT32 kSetupPasswordRecordMinimum = 81;
// Offset of the first device index in a record. The 16-bit length at offset 4 counts itself, so a
// record spans 4 + length bytes.
constexpr UINT32 kLegacyRecordHeader = 6;

// Copies bytes because a record of odd length can leave the following values unaligned.
UINT16 Read16(const UINT8 *at) {
  UINT16 value = 0;
  memcpy(&value, at, sizeof(value));
  return value;
}

VOID Write16(UINT8 *at, UINT16 value) { memcpy(at, &value, sizeof(value)); }

// Cached BootOrder / DriverOrder: an option that exists but is neither
// active nor hidden is shown as the placeholder.
VOID NormaliseOrder(VARIABLE_CACHE_ENTRY *entry, BOOT_OPTION *(*find)(UINT16), UINT16 placeholder) {
  for (UINT64 at = 0; at + 2 <= entry->Size; at += 2) {
    BOOT_OPTION *option = find(Read16(entry->Buffer + at));
    if (option != nullptr && (option->Attributes & (LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN)) == 0) {
      Write16(entry->Buffer + at, placeholder);
    }
  }
}

// Cached LegacyDevOrder: every device index that is not booted is shown as
// the placeholder. A record whose length is 0 or runs past the value ends
// the walk.
VOID NormaliseLegacyOrder(VARIABLE_CACHE_ENTRY *entry) {
  UINT64 at = 0;
  while (at + kLegacyRecordHeader <= entry->Size) {
    UINT16 length = Read16(entry->Buffer + at + 4);
    if (length == 0 || length >= entry->Size || at + 4 + length > entry->Size) break;
    // For a record at 0 with length 6, the devices lie at offsets 6 and 8, and the next record
    // starts at 10.
    for (UINT64 device = at + kLegacyRecordHeader; device + 2 <= at + 4 + length; device += 2) {
      // A nonzero high byte means not booted: 0x0002 stays, while 0xFF02 is replaced.
      if (Read16(entry->Buffer + device) >= 0x100) Write16(entry->Buffer + device, gBootPlaceholder);
    }
    at += 4ULL + length;
  }
}

// count is the length of the given array and guards each fixed index. The boot and driver orders
// need their option lists to judge a number; the legacy order carries its state in the value
// itself.
VOID NormaliseOrders(VARIABLE_CACHE_ENTRY *cache, UINT32 count) {
  if (gBootOptions != nullptr && VARIABLE_INDEX_BOOT_ORDER < count && cache[VARIABLE_INDEX_BOOT_ORDER].Buffer) {
    NormaliseOrder(&cache[VARIABLE_INDEX_BOOT_ORDER], PostTime().FindBootOption, gBootPlaceholder);
  }
  if (gDriverOptions != nullptr && VARIABLE_INDEX_DRIVER_ORDER < count &&
      cache[VARIABLE_INDEX_DRIVER_ORDER].Buffer != nullptr && cache[VARIABLE_INDEX_DRIVER_ORDER].Size >= 2) {
    NormaliseOrder(&cache[VARIABLE_INDEX_DRIVER_ORDER], PostTime().FindDriverOption, gDriverPlaceholder);
  }
  if (VARIABLE_INDEX_LEGACY_DEV_ORDER < count && cache[VARIABLE_INDEX_LEGACY_DEV_ORDER].Buffer != nullptr) {
    NormaliseLegacyOrder(&cache[VARIABLE_INDEX_LEGACY_DEV_ORDER]);
  }
}

VARIABLE_CACHE_ENTRY *NewCacheArray(UINT32 count) {
  // At least one element is allocated, so null means out of memory even for a count of 0. Zeroed
  // entries start with no buffer and size 0.
  return static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool((count != 0 ? count : 1) * sizeof(VARIABLE_CACHE_ENTRY)));
}

// Grows or shrinks one cache array; buffers of dropped entries are freed.
EFI_STATUS ResizeCache(VARIABLE_CACHE_ENTRY **cache, UINT32 oldCount, UINT32 count) {
  // A cache that has not been built has nothing to resize, which is not an error.
  if (*cache == nullptr) return EFI_SUCCESS;
  // These buffers must go before the array shrinks, since their pointers are lost with the dropped
  // entries.
  for (UINT32 i = count; i < oldCount; i++) FreePoolAndClear(&(*cache)[i].Buffer);
  VOID *resized = ReallocBuffer(*cache, oldCount * sizeof(VARIABLE_CACHE_ENTRY),
                                (count != 0 ? count : 1) * sizeof(VARIABLE_CACHE_ENTRY));
  if (resized == nullptr) return EFI_OUT_OF_RESOURCES;
  *cache = static_cast<VARIABLE_CACHE_ENTRY *>(resized);
  return EFI_SUCCESS;
}

}  // namespace

// count must be the array's real length: a smaller one leaks the remaining buffers, a larger one
// reads past the end.
VOID FreeCacheArray(VARIABLE_CACHE_ENTRY **cache, UINT32 count) {
  if (cache == nullptr || *cache == nullptr) return;
  for (UINT32 i = 0; i < count; i++) FreePoolAndClear(&(*cache)[i].Buffer);
  FreePoolAndClear(cache);
}

VOID FreeVariableBaseline() {
  FreeCacheArray(&gVariableBaseline, gVariableBaselineCount);
  gVariableBaselineCount = 0;
}

// Fills *out from the snapshot, allocating the array when *out is null. An array passed in needs
// room for CurrentVariableCount entries, and those that already have a buffer are kept. On failure
// a partly filled array can remain in *out, and the caller must free it, as LoadVariableCache
// does.
EFI_STATUS CopyVariableBaseline(VARIABLE_CACHE_ENTRY **out) {
  if (out == nullptr) return EFI_INVALID_PARAMETER;
  UINT32 count = CurrentVariableCount();
  // The snapshot is reused only while the count matches and gPostState is above 4; otherwise
  // storage is read again.
  if (gVariableBaseline == nullptr || gVariableBaselineCount != count || gPostState <= 4) {
    FreeVariableBaseline();
    gVariableBaseline = NewCacheArray(count);
    if (gVariableBaseline == nullptr) return EFI_OUT_OF_RESOURCES;
    for (UINT32 i = 0; i < count; i++) {
      VARIABLE_CACHE_ENTRY *entry = &gVariableBaseline[i];
      entry->Buffer = ReadSetupVariable(i, &entry->Size);
      if (entry->Buffer == nullptr && entry->Size != 0) {
        entry->Buffer = static_cast<UINT8 *>(AllocZeroedPool(entry->Size));
        if (entry->Buffer == nullptr) entry->Size = 0;
      }
    }
    gVariableBaselineCount = count;
  }
  VARIABLE_CACHE_ENTRY *copy = *out != nullptr ? *out : NewCacheArray(count);
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  *out = copy;
  for (UINT32 i = 0; i < count; i++) {
    const VARIABLE_CACHE_ENTRY *base = &gVariableBaseline[i];
    if (copy[i].Buffer != nullptr || base->Size == 0) continue;
    copy[i].Buffer = static_cast<UINT8 *>(AllocZeroedPool(base->Size));
    if (copy[i].Buffer == nullptr) return EFI_OUT_OF_RESOURCES;
    if (base->Buffer != nullptr) {
      // The dynamic-page count follows the cache, not storage.
      if (i == VARIABLE_INDEX_DYNAMIC_PAGES && base->Size >= 2 &&
          (gVariableCache != nullptr || gStdDefaultsCache != nullptr)) {
        // This writes into the snapshot itself, so both it and the copy taken next carry the
        // cached count.
        GetSetupValue(i, 0, 2, base->Buffer, 0);
      }
      memcpy(copy[i].Buffer, base->Buffer, base->Size);
    }
    copy[i].Size = base->Size;
  }
  return EFI_SUCCESS;
}

EFI_STATUS LoadVariableCache(VARIABLE_CACHE_ENTRY **cache, const VARIABLE_CACHE_ENTRY *defaults) {
  if (cache == nullptr) return EFI_INVALID_PARAMETER;
  // A rebuild also drops the snapshot, as CopyVariableBaseline could otherwise hand back values
  // read before the latest changes to storage.
  if (*cache != nullptr) {
    FreeVariableBaseline();
    // The old entries go with the array: nothing else holds them.
    FreeCacheArray(cache, gVariableCacheEntries);
  }
  UINT32 count = CurrentVariableCount();
  if (count == 0) return EFI_NOT_READY;
  if (count != gVariableCacheEntries) {
    EFI_STATUS status = ResizeVariableCaches(count);
    if (EFI_ERROR(status)) return status;
  }
  // GetSetupValue reads the standard defaults while the new array is built.
  VARIABLE_CACHE_ENTRY *built = nullptr;
  EFI_STATUS status = CopyVariableBaseline(&built);
  if (EFI_ERROR(status)) {
    FreeCacheArray(&built, count);
    return status;
  }
  *cache = built;
  gVariableCacheEntries = count;
  EFI_STATUS result = EFI_SUCCESS;
  for (UINT32 i = 0; defaults != nullptr && i < count; i++) {
    // Storage wins: a default is used only where the snapshot gave no bytes. A failed allocation
    // leaves that entry empty and the loop goes on, so the cache is in place even when
    // EFI_OUT_OF_RESOURCES is returned.
    if (built[i].Buffer != nullptr || defaults[i].Size == 0 || defaults[i].Buffer == nullptr) continue;
    built[i].Buffer = static_cast<UINT8 *>(AllocZeroedPool(defaults[i].Size));
    if (built[i].Buffer == nullptr) {
      result = EFI_OUT_OF_RESOURCES;
      continue;
    }
    memcpy(built[i].Buffer, defaults[i].Buffer, defaults[i].Size);
    built[i].Size = defaults[i].Size;
  }
  // Done last so that orders taken from the defaults are covered too. Only the cached copy
  // changes; the snapshot keeps the stored numbers.
  NormaliseOrders(built, count);
  return result;
}

EFI_STATUS ResizeVariableCaches(UINT32 count) {
  UINT32 old = gVariableCacheEntries;
  // The count is left alone here; LoadVariableCache sets it once its array is built.
  if (gVariableCache == nullptr && gStdDefaultsCache == nullptr && gMfgDefaultsCache == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS status = ResizeCache(&gVariableCache, old, count);
  if (!EFI_ERROR(status)) status = ResizeCache(&gStdDefaultsCache, old, count);
  if (!EFI_ERROR(status)) status = ResizeCache(&gMfgDefaultsCache, old, count);
  // The shared count moves only after all three arrays have the new length, because index checks
  // against it guard access to each of them.
  if (!EFI_ERROR(status)) gVariableCacheEntries = count;
  return status;
}

// oldCount is the number of variables before the form set was added. With oldCount 40 and 43
// variables now, entries 40 to 42 are filled.
EFI_STATUS GrowVariableCache(UINT64 hiiHandle, UINT32 oldCount) {
  UINT32 count = CurrentVariableCount();
  EFI_STATUS result = EFI_SUCCESS;
  if (oldCount < count) {
    UINT32 before = gVariableCacheEntries;
    EFI_STATUS status = count > before ? ResizeVariableCaches(count) : EFI_SUCCESS;
    if (EFI_ERROR(status)) return status;
    for (UINT32 i = oldCount; gVariableCache != nullptr && i < count && i < gVariableCacheEntries; i++) {
      VARIABLE_CACHE_ENTRY *working = &gVariableCache[i];
      // An entry that already has bytes is not read again, so a value edited in the cache
      // survives.
      if (working->Buffer == nullptr) working->Buffer = ReadSetupVariable(i, &working->Size);
      VARIABLE_CACHE_ENTRY *caches[] = {gStdDefaultsCache, gMfgDefaultsCache};
      for (VARIABLE_CACHE_ENTRY *defaults : caches) {
        // A new variable without a default takes its current value as the default. Each cache gets
        // its own copy, since each frees its own buffers.
        if (defaults == nullptr || defaults[i].Buffer != nullptr || working->Size == 0) continue;
        defaults[i].Buffer = static_cast<UINT8 *>(AllocZeroedPool(working->Size));
        if (defaults[i].Buffer == nullptr) {
          result = EFI_OUT_OF_RESOURCES;
          continue;
        }
        if (working->Buffer != nullptr) memcpy(defaults[i].Buffer, working->Buffer, working->Size);
        defaults[i].Size = working->Size;
      }
    }
    if (EFI_ERROR(result) && count > before) {
      // No new entry is kept with a defaults copy missing: the caches go
      // back to the entries they had.
      VARIABLE_CACHE_ENTRY *caches[] = {gVariableCache, gStdDefaultsCache, gMfgDefaultsCache};
      for (VARIABLE_CACHE_ENTRY *cache : caches) {
        // Only entries from the former count upward are emptied; lowering the count afterwards
        // puts them out of reach of index checks.
        for (UINT32 i = before; cache != nullptr && i < count; i++) {
          FreePoolAndClear(&cache[i].Buffer);
          cache[i].Size = 0;
        }
      }
      gVariableCacheEntries = before;
    }
  }
  UINT32 pages = FinishedPageCount();
  for (UINT32 p = 1; p < pages; p++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(p, &page)) || page->HiiHandle != hiiHandle || page->HiiHandle == PAGE_HANDLE_REPLACED) {
      continue;
    }
    // Parent 0 stands for not set, so a parent that the page already has is kept.
    if ((page->Flags & PAGE_FLAG_FOREIGN_FORMSET) != 0 && page->ParentPage == 0) {
      page->ParentPage = gForeignFormSetParentPage;
    }
    BuildAdvancedPages(p, p + 1);
    ApplyPageControlDefaults(page, oldCount);
  }
  if (gPageSwitchAfterReload.Pending) {
    // Used when no page matches both the handle and the form id of the request.
    UINT32 target = gForeignFormSetParentPage;
    for (UINT32 p = 1; p < pages; p++) {
      PAGE_INFO *page = nullptr;
      if (!EFI_ERROR(GetPageRecord(p, &page)) && page->HiiHandle == gPageSwitchAfterReload.HiiHandle &&
          page->FormId == gPageSwitchAfterReload.FormId) {
        target = p;
        break;
      }
    }
    OpenAdvancedPage(target);
    gPageSwitchAfterReload.Pending = FALSE;
  }
  return result;
}

// The three caches share one count, so it may be cleared only after the last of them is freed;
// clearing it earlier would leak the entries' buffers.
VOID FreeVariableCaches() {
  FreeVariableBaseline();
  FreeCacheArray(&gVariableCache, gVariableCacheEntries);
  FreeCacheArray(&gStdDefaultsCache, gVariableCacheEntries);
  FreeCacheArray(&gMfgDefaultsCache, gVariableCacheEntries);
  gVariableCacheEntries = 0;
  FreePoolAndClear(&gLoadedLanguage);
  gLoadedLanguageSize = 0;
}

// Each stage runs only if the one before succeeded. The default images must precede
// LoadVariableCache, which fills gaps from gStdDefaultsCache, and the retrieve callbacks wait
// until the working cache exists.
EFI_STATUS InitSetupData() {
  EFI_STATUS status = LoadSetupForms();
  if (!EFI_ERROR(status)) {
    CallAllControlCallbacks(CALLBACK_KIND_FORM_OPEN);
    status = LoadDefaultImages();
  }
  if (!EFI_ERROR(status)) status = LoadVariableCache(&gVariableCache, gStdDefaultsCache);
  if (!EFI_ERROR(status)) {
    CallAllControlCallbacks(CALLBACK_KIND_RETRIEVE);
    UINT64 stored = 0;
    // Read only for its length. The cache cannot tell whether a record is stored, because its
    // entry may have come from the defaults.
    UINT8 *passwords = ReadSetupVariable(VARIABLE_INDEX_PASSWORDS, &stored);
    FreePoolAndClear(&passwords);
    // A missing record, or one that lacks only the quiet-boot byte, is made
    // whole; a shorter one is damaged and stays as it is, so that the
    // password fields it cut are never padded into "no password".
    if (VARIABLE_INDEX_PASSWORDS < gVariableCacheEntries && (stored == 0 || stored == kSetupPasswordRecordMinimum - 1)) {
      UINT8 record[kSetupPasswordRecordMinimum] = {};
      UINT64 cachedSize = 0;
      UINT8 *cached = CopyCachedVariable(VARIABLE_INDEX_PASSWORDS, &cachedSize);
      // Copying over zeros makes the missing part zero: 80 cached bytes are kept and byte 81
      // becomes 0, while a longer value is cut to 81.
      if (cached != nullptr) memcpy(record, cached, cachedSize < sizeof(record) ? cachedSize : sizeof(record));
      FreePoolAndClear(&cached);
      if (!EFI_ERROR(WriteSetupVariable(VARIABLE_INDEX_PASSWORDS, record, sizeof(record)))) {
        // WriteSetupVariable has already reloaded the working entry, so only the default caches
        // still need the new record.
        if (gStdDefaultsCache != nullptr) ReplaceCacheEntry(&gStdDefaultsCache[VARIABLE_INDEX_PASSWORDS], VARIABLE_INDEX_PASSWORDS);
        if (gMfgDefaultsCache != nullptr) ReplaceCacheEntry(&gMfgDefaultsCache[VARIABLE_INDEX_PASSWORDS], VARIABLE_INDEX_PASSWORDS);
      }
    }
    status = EFI_SUCCESS;
    // Setup starts on these pages and values: the page filter (tabs of the
    // board's pages) and the board's members run on every fresh parse.
    CallHook(HOOK_SETUP_STARTING, nullptr);
    CallHook(HOOK_SETUP_STARTING_LATE, nullptr);
  }
  // Runs on failure too, so the next CopyVariableBaseline starts from storage and not from this
  // snapshot.
  FreeVariableBaseline();
  return status;
}
