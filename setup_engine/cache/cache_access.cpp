// Byte access to the caches and the value conversions on the way in.
#include <cstring>

#include "boot_option.h"
#include "engine_utility.h"
#include "hooks.h"
#include "hii_strings.h"
#include "post_time_calls.h"
#include "variable_cache.h"

// Moves bytes between callers' buffers and the cache entries, turning language and order choices
// into their stored form on the way in and a language code into its table index on the way out.
// Reads come through GetSetupValue, writes through SetSetupValue or PutSetupValue, and both paths
// end in AccessCacheBytes, which reads storage when an entry has no bytes. One shared count,
// gVariableCacheEntries, bounds the index into whichever cache is used.
UINT8 gSetupValuesModified;

EFI_STATUS AccessCacheBytes(UINT8 direction, VARIABLE_CACHE_ENTRY *cache, UINT32 index, UINT32 offset, UINT32 size,
                            VOID *buffer) {
  if (cache == nullptr || index >= gVariableCacheEntries || buffer == nullptr || size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  VARIABLE_CACHE_ENTRY *entry = &cache[index];
  // Widened to 64 bits before adding: offset 0xFFFFFFFF with size 2 gives 0x100000001, where a
  // 32-bit sum would wrap to 1 and skip the growth below.
  UINT64 end = static_cast<UINT64>(offset) + size;
  // A write to an entry without a buffer starts from zeros and does not read storage: 2 bytes at
  // offset 4 make a 6-byte entry whose first 4 bytes are zero.
  if (direction == CACHE_WRITE && entry->Buffer == nullptr) {
    entry->Buffer = static_cast<UINT8 *>(AllocZeroedPool(end));
    entry->Size = entry->Buffer != nullptr ? end : 0;
  }
  // A size without bytes is no cached value either.
  if (entry->Size == 0 || entry->Buffer == nullptr) {
    FreePoolAndClear(&entry->Buffer);
    entry->Buffer = ReadSetupVariable(index, &entry->Size);
    if (entry->Buffer == nullptr) {
      entry->Size = 0;
      return EFI_INVALID_PARAMETER;
    }
  }
  if (direction == CACHE_WRITE) {
    if (entry->Size < end) {
      UINT8 *grown = static_cast<UINT8 *>(ReallocBuffer(entry->Buffer, entry->Size, end));
      if (grown == nullptr) return EFI_INVALID_PARAMETER;
      // Growth can move the buffer, so a pointer into it must not be kept across a write.
      entry->Buffer = grown;
      entry->Size = end;
    }
    memcpy(entry->Buffer + offset, buffer, size);
    return EFI_SUCCESS;
  }
  // Zeroing first defines short reads: 4 bytes at offset 6 of an 8-byte entry give 2 cached bytes,
  // then 2 zeros, still with success.
  memset(buffer, 0, size);
  if (offset >= entry->Size) return EFI_SUCCESS;
  UINT64 available = entry->Size - offset;
  memcpy(buffer, entry->Buffer + offset, available < size ? available : size);
  return EFI_SUCCESS;
}

// Length of an ASCII code without its zero.
static UINTN AsciiLength(const CHAR8 *text) {
  UINTN n = 0;
  while (text != nullptr && text[n] != 0) n++;
  return n;
}

// Overwrites the language code just read into the buffer with the index of the matching table
// entry. An empty cached value matches the first entry, giving index 0; when no code matches, the
// buffer keeps the raw bytes.
VOID GetLanguageIndexValue(UINT32 index, UINT32, UINT32 size, VOID *buffer) {
  if (index != VARIABLE_INDEX_LANGUAGE || buffer == nullptr || size == 0) return;
  UINT64 cachedSize = 0;
  UINT8 *cached = CopyCachedVariable(VARIABLE_INDEX_LANGUAGE, &cachedSize);
  for (UINT64 i = 0; gLanguageTable != nullptr && i < gLanguageCount; i++) {
    const CHAR8 *code = gLanguageTable[i].AsciiCode;
    // The code with its zero is all that may be compared.
    UINT64 available = code != nullptr ? AsciiLength(code) + 1 : 0;
    // The length test comes first so that memcmp stays inside the table's code: "en" offers 3
    // bytes, so a 6-byte cached "en-US" is skipped without comparing.
    if (cachedSize > available || (cachedSize != 0 && memcmp(code, cached, cachedSize) != 0)) continue;
    memset(buffer, 0, size);
    UINT16 value = static_cast<UINT16>(i);
    memcpy(buffer, &value, size < sizeof(value) ? size : sizeof(value));
    break;
  }
  FreePoolAndClear(&cached);
}

EFI_STATUS GetSetupValue(UINT32 index, UINT32 offset, UINT32 size, VOID *buffer, UINT8 useDefaults) {
  VARIABLE_CACHE_ENTRY *source = (useDefaults & 0xFF) != 0 || gVariableCache == nullptr ? gStdDefaultsCache
                                                                                          : gVariableCache;
  EFI_STATUS status = AccessCacheBytes(CACHE_READ, source, index, offset, size, buffer);
  if (!EFI_ERROR(status)) GetLanguageIndexValue(index, offset, size, buffer);
  return status;
}

// On success the caller owns the pool buffer in *converted, and *size is its length. On failure
// *offset and *size keep their input values, which lets StoreSetupValue cache the raw bytes
// instead.
EFI_STATUS ConvertSetupValue(UINT32 index, UINT32 *offset, UINT32 *size, const VOID *buffer, UINT8 **converted) {
  if (offset == nullptr || size == nullptr || buffer == nullptr || converted == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *converted = nullptr;
  // The new offset and size hold only when the conversion succeeds.
  UINT32 newOffset = *offset;
  UINT32 newSize = *size;
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  switch (index) {
    case 0:
      return EFI_UNSUPPORTED;
    case VARIABLE_INDEX_LANGUAGE: {
      UINT16 language = 0;
      memcpy(&language, buffer, *size < sizeof(language) ? *size : sizeof(language));
      if (gLanguageTable == nullptr || language >= gLanguageCount) return EFI_INVALID_PARAMETER;
      const CHAR8 *code = gLanguageTable[language].AsciiCode;
      UINTN length = AsciiLength(code);
      UINT8 *copy = static_cast<UINT8 *>(AllocZeroedPool(length + 1));
      if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
      memcpy(copy, code, length);
      *converted = copy;
      *size = static_cast<UINT32>(length + 1);
      return EFI_SUCCESS;
    }
    case VARIABLE_INDEX_BOOT_ORDER:
      // An order holds one 16-bit number per option, so 5 options give a size of 10.
      newSize = static_cast<UINT32>(2 * gBootOptionCount);
      status = PostTime().UpdateBootOrderSelection(buffer, &newOffset, &newSize, converted);
      break;
    case VARIABLE_INDEX_LEGACY_DEV_ORDER:
      status = PostTime().UpdateLegacyDevOrderSelection(buffer, &newOffset, &newSize, converted);
      break;
    case VARIABLE_INDEX_DRIVER_ORDER:
      newSize = static_cast<UINT32>(2 * gDriverOptionCount);
      status = PostTime().UpdateDriverOrderSelection(buffer, &newOffset, &newSize, converted);
      break;
    // For an ordinary index this error only means that there is nothing to convert.
    default:
      return EFI_INVALID_PARAMETER;
  }
  // Success without a buffer counts as a failed allocation, and a buffer left behind by a failed
  // conversion is freed here.
  if (EFI_ERROR(status) || *converted == nullptr) {
    FreePoolAndClear(converted);
    return EFI_ERROR(status) ? status : EFI_OUT_OF_RESOURCES;
  }
  *offset = newOffset;
  *size = newSize;
  return EFI_SUCCESS;
}

// Indexes whose edits are not user changes.
static BOOLEAN IsQuietIndex(UINT32 index) {
  return index == 4 || (index >= 9 && index <= 15) || (index >= 17 && index <= 20) || index == 22 ||
         (index >= 24 && index <= 30);
}

// Converts and writes into the working cache; `notify` adds the language
// write-through, the hook and the modified flag.
static EFI_STATUS StoreSetupValue(UINT32 index, UINT32 offset, UINT32 size, const VOID *buffer, BOOLEAN notify) {
  if (buffer == nullptr || size == 0) return EFI_INVALID_PARAMETER;
  UINT8 *converted = nullptr;
  const VOID *bytes = buffer;
  if (!EFI_ERROR(ConvertSetupValue(index, &offset, &size, buffer, &converted))) bytes = converted;
  EFI_STATUS status = AccessCacheBytes(CACHE_WRITE, gVariableCache, index, offset, size, const_cast<VOID *>(bytes));
  // Only a language code goes to storage: raw bytes that were not a valid
  // language index would leave a code no one can read.
  if (notify && index == VARIABLE_INDEX_LANGUAGE && converted != nullptr && !EFI_ERROR(status)) {
    // The write also reloads the working entry from storage, which trims it: "fr" written over a
    // cached "en-US" would otherwise leave the old tail behind, as cache writes never shrink an
    // entry.
    status = WriteSetupVariable(VARIABLE_INDEX_LANGUAGE, bytes, size);
  }
  FreePoolAndClear(&converted);
  if (notify && !IsQuietIndex(index)) {
    CallHook(HOOK_VARIABLE_MODIFIED, EmptyHandler);
    gSetupValuesModified = 1;
  }
  return status;
}

EFI_STATUS SetSetupValue(UINT32 index, UINT32 offset, UINT32 size, const VOID *buffer) {
  return StoreSetupValue(index, offset, size, buffer, TRUE);
}

EFI_STATUS PutSetupValue(UINT32 index, UINT32 offset, UINT32 size, const VOID *buffer) {
  return StoreSetupValue(index, offset, size, buffer, FALSE);
}

// *size is input as well as output, so it must be set before the call: 0 asks for the whole value,
// a smaller number for its first bytes, and a larger one is cut to the entry's size. The caller
// frees the copy.
UINT8 *CopyCachedVariable(UINT32 index, UINT64 *size) {
  if (gVariableCache == nullptr || index >= gVariableCacheEntries || size == nullptr) {
    if (size != nullptr) *size = 0;
    return nullptr;
  }
  const VARIABLE_CACHE_ENTRY *entry = &gVariableCache[index];
  if (*size == 0 || *size > entry->Size) *size = entry->Size;
  if (*size == 0) return nullptr;
  UINT8 *copy = static_cast<UINT8 *>(AllocZeroedPool(*size));
  if (copy == nullptr) {
    *size = 0;
    return nullptr;
  }
  if (entry->Buffer == nullptr) {
    *size = 0;
    return copy;
  }
  memcpy(copy, entry->Buffer, *size);
  return copy;
}

// Prefers the working cache and turns to storage when the entry is absent, empty, or has a size
// but no bytes. The incoming *size is not used as a limit.
UINT8 *GetSetupVariableCopy(UINT32 index, UINT64 *size) {
  UINT64 wanted = 0;
  UINT8 *copy = CopyCachedVariable(index, &wanted);
  if (copy != nullptr && wanted != 0) {
    *size = wanted;
    return copy;
  }
  FreePoolAndClear(&copy);
  return ReadSetupVariable(index, size);
}
