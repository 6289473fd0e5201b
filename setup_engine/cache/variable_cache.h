// The variable cache: one VARIABLE_CACHE_ENTRY per variable index in the
// working cache, the two defaults caches and the baseline; storage access
// per variable (UEFI variables or config routing) and the conversions of
// the language, BootOrder, LegacyDevOrder and DriverOrder values.
#pragma once

#include "setup_engine.h"
#include "uefi/uefi.h"
#include "variable_cache_entry.h"

// Fixed variable indexes.
constexpr UINT32 VARIABLE_INDEX_LANGUAGE = 1;
constexpr UINT32 VARIABLE_INDEX_TIMEOUT = 2;
constexpr UINT32 VARIABLE_INDEX_SNAPSHOT = 3;
constexpr UINT32 VARIABLE_INDEX_PASSWORDS = 5;
constexpr UINT32 VARIABLE_INDEX_PASSWORDS_2 = 6;
constexpr UINT32 VARIABLE_INDEX_BOOT_ORDER = 7;
constexpr UINT32 VARIABLE_INDEX_LEGACY_DEV_ORDER = 8;
constexpr UINT32 VARIABLE_INDEX_SELECTED_BOOT = 15;
constexpr UINT32 VARIABLE_INDEX_DYNAMIC_PAGES = 18;
constexpr UINT32 VARIABLE_INDEX_DRIVER_ORDER = 23;

// The baseline: what storage held when the cache was last built.
extern VARIABLE_CACHE_ENTRY *gVariableBaseline;
extern UINT32 gVariableBaselineCount;
// Variable 1 as stored when the defaults were loaded.
extern UINT8 *gLoadedLanguage;
extern UINT64 gLoadedLanguageSize;

// Variables whose length is their content (the language code, the
// snapshot, the password record, the orders): never padded to a size.
BOOLEAN HasOwnLength(UINT32 index);

// A failure the caller cannot act on (a broadcast, a write that a later
// reload repairs) is reported as a status code, so it is seen in the log.
constexpr UINT32 SETUP_STATE_FAILURE_CODE = 0x03051010;
VOID ReportIfFailed(EFI_STATUS status);

// Number of variables of the current variable list.
UINT32 CurrentVariableCount();

constexpr UINT8 CACHE_READ = 0;
constexpr UINT8 CACHE_WRITE = 1;
// Reads or writes `size` bytes at `offset` of one entry of `cache`; a write
// grows the entry with zeros, a read past the entry gives zeros.
EFI_STATUS AccessCacheBytes(UINT8 direction, VARIABLE_CACHE_ENTRY *cache, UINT32 index, UINT32 offset, UINT32 size,
                            VOID *buffer);

// The question value of `buffer` as the bytes the cache keeps (*converted,
// a new pool buffer, with *offset and *size to store it at).
// EFI_UNSUPPORTED / EFI_INVALID_PARAMETER when the index has no conversion.
EFI_STATUS ConvertSetupValue(UINT32 index, UINT32 *offset, UINT32 *size, const VOID *buffer, UINT8 **converted);
// For variable 1: the cached language code as its 16-bit index in the
// language table.
VOID GetLanguageIndexValue(UINT32 index, UINT32 offset, UINT32 size, VOID *buffer);

// A new copy of (the first *size bytes of) a working-cache entry.
UINT8 *CopyCachedVariable(UINT32 index, UINT64 *size);
// CopyCachedVariable, else ReadSetupVariable.
UINT8 *GetSetupVariableCopy(UINT32 index, UINT64 *size);
// TRUE when storage holds `size` bytes of `buffer` as variable `index`'s
// value (a shorter stored value counts as padded with zeros).
BOOLEAN StorageHoldsValue(UINT32 index, const UINT8 *buffer, UINT64 size);
// Replaces `entry` with a fresh storage copy of variable `index` when the
// read gives one.
VOID ReplaceCacheEntry(VARIABLE_CACHE_ENTRY *entry, UINT32 index);
// Loads the working cache when it does not exist, then re-reads one entry.
EFI_STATUS ReloadCachedVariable(UINT32 index);

EFI_STATUS CopyVariableBaseline(VARIABLE_CACHE_ENTRY **out);
VOID FreeVariableBaseline();

// Resizes every cache array that exists to `count` entries (dropped entries
// freed, new ones empty).
EFI_STATUS ResizeVariableCaches(UINT32 count);
// After form loading added variables: reads the new ones into every cache,
// applies the new pages' control defaults and lets the graphical setup
// build them.
EFI_STATUS GrowVariableCache(UINT64 hiiHandle, UINT32 oldCount);

// Frees every entry and the arrays of the working and defaults caches, the
// baseline and the kept language.
VOID FreeVariableCaches();
// Frees the entries and the array of one cache.
VOID FreeCacheArray(VARIABLE_CACHE_ENTRY **cache, UINT32 count);
