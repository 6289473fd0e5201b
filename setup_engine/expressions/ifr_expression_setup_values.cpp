// The working-cache access the expression evaluator needs: reads and writes
// of question bytes in the cached variables.
#include <cstring>

#include "engine_utility.h"
#include "ifr_expression_seams.h"

// Reads bytes of a cached variable; the part past the cached size is zero.
// index, offset, size: what to read; buffer: receives `size` bytes; the
// defaults caches are not consulted yet. Returns EFI_INVALID_PARAMETER for
// a bad index, buffer or size.
EFI_STATUS GetSetupValue(UINT32 index, UINT32 offset, UINT32 size, VOID *buffer, UINT8 useDefaults) {
  (void)useDefaults;
  if (gVariableCache == nullptr || index >= gVariableCacheEntries || buffer == nullptr || size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  memset(buffer, 0, size);
  const VARIABLE_CACHE_ENTRY *entry = &gVariableCache[index];
  if (entry->Buffer == nullptr || offset >= entry->Size) {
    return EFI_SUCCESS;
  }
  UINT64 available = entry->Size - offset;
  memcpy(buffer, entry->Buffer + offset, available < size ? static_cast<UINTN>(available) : size);
  return EFI_SUCCESS;
}

// Writes bytes into a cached variable, growing its buffer with zeros first
// when it ends before offset + size.
// Returns EFI_INVALID_PARAMETER for a bad argument or when it cannot grow.
EFI_STATUS SetSetupValue(UINT32 index, UINT32 offset, UINT32 size, const VOID *buffer) {
  if (gVariableCache == nullptr || index >= gVariableCacheEntries || buffer == nullptr || size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  VARIABLE_CACHE_ENTRY *entry = &gVariableCache[index];
  UINT64 end = static_cast<UINT64>(offset) + size;
  if (entry->Buffer == nullptr || entry->Size < end) {
    UINT8 *grown = static_cast<UINT8 *>(ReallocBuffer(entry->Buffer, entry->Buffer != nullptr ? entry->Size : 0, end));
    if (grown == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    entry->Buffer = grown;
    entry->Size = end;
  }
  memcpy(entry->Buffer + offset, buffer, size);
  return EFI_SUCCESS;
}
