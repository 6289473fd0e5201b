// Storage of one cached variable: UEFI variables for the NVRAM ones, config
// routing for the others; values read from storage shorter than their
// varstore are padded to its size.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_seams.h"
#include "form_tables.h"
#include "uefi/protocols/status_code.h"
#include "varstore_routing.h"
#include "variable_cache.h"

UINT32 CurrentVariableCount() { return FinishedVariableCount(); }

VOID ReportIfFailed(EFI_STATUS status) {
  if (!EFI_ERROR(status)) return;
  // Without a status-code service there is no one else to tell.
  if (EFI_ERROR(SendStatusCode(EFI_ERROR_CODE | EFI_ERROR_MINOR, SETUP_STATE_FAILURE_CODE))) return;
}

BOOLEAN HasOwnLength(UINT32 index) {
  return index == VARIABLE_INDEX_LANGUAGE || index == VARIABLE_INDEX_SNAPSHOT || index == VARIABLE_INDEX_PASSWORDS ||
         index == VARIABLE_INDEX_BOOT_ORDER || index == VARIABLE_INDEX_LEGACY_DEV_ORDER ||
         index == VARIABLE_INDEX_DRIVER_ORDER;
}

// A stored value shorter than its varstore is padded with zeros, so every
// question offset inside the varstore lies inside the cached buffer; a
// longer one is kept whole, so a save gives back the bytes past the
// varstore.
static UINT8 *PadToVarStore(UINT32 index, const VARIABLE_INFO *variable, UINT8 *value, UINT64 *size) {
  if (value == nullptr || variable->Size == 0 || HasOwnLength(index) || *size >= variable->Size) return value;
  UINT8 *padded = static_cast<UINT8 *>(ReallocBuffer(value, *size, variable->Size));
  if (padded == nullptr) {
    FreePoolAndClear(&value);
    *size = 0;
    return nullptr;
  }
  *size = variable->Size;
  return padded;
}

// The variable's value as storage holds it: UEFI variable services for
// the NVRAM ones, config routing for the others; null when there is none.
static UINT8 *ReadStoredValue(UINT32 index, VARIABLE_INFO *variable, UINT64 *size) {
  *size = 0;
  UINT8 *value = nullptr;
  if (IsNvramVariable(index, variable)) {
    if (variable->Attributes == 0) variable->Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                                          EFI_VARIABLE_RUNTIME_ACCESS;
    UINTN read = 0;
    EFI_GUID guid = variable->Guid;
    value = static_cast<UINT8 *>(ReadVariableAllocated(VariableName(variable), &guid, nullptr, &read));
    *size = value != nullptr ? read : 0;
  } else if (variable->Size != 0) {
    if (EFI_ERROR(ExtractVarStoreBlock(variable, &value, 0, variable->Size))) {
      value = nullptr;
    } else {
      *size = variable->Size;
    }
  }
  return value;
}

UINT8 *ReadSetupVariable(UINT32 index, UINT64 *size) {
  if (size == nullptr) return nullptr;
  *size = 0;
  VARIABLE_INFO *variable = index < CurrentVariableCount() ? GetVariableRecord(index) : nullptr;
  if (variable == nullptr) return nullptr;
  if ((variable->Flags & VARIABLE_FLAG_CACHE_ONLY) != 0) {
    if (gVariableCache == nullptr || index >= gVariableCacheEntries || gVariableCache[index].Size == 0) return nullptr;
    UINT64 wanted = 0;
    UINT8 *copy = CopyCachedVariable(index, &wanted);
    *size = copy != nullptr ? wanted : 0;
    return copy;
  }
  UINT8 *value = PadToVarStore(index, variable, ReadStoredValue(index, variable, size), size);
  if (value == nullptr) *size = 0;
  return value;
}

BOOLEAN StorageHoldsValue(UINT32 index, const UINT8 *buffer, UINT64 size) {
  VARIABLE_INFO *variable = index < CurrentVariableCount() ? GetVariableRecord(index) : nullptr;
  // The working cache is a cache-only variable's one copy: never the same.
  if (variable == nullptr || buffer == nullptr || (variable->Flags & VARIABLE_FLAG_CACHE_ONLY) != 0) return FALSE;
  UINT64 storedSize = 0;
  UINT8 *stored = ReadStoredValue(index, variable, &storedSize);
  // A shorter stored value reads as padded with zeros.
  BOOLEAN same = stored != nullptr && storedSize <= size && memcmp(stored, buffer, storedSize) == 0;
  for (UINT64 at = storedSize; same && at < size; at++) same = buffer[at] == 0;
  FreePoolAndClear(&stored);
  return same;
}

EFI_STATUS WriteSetupVariable(UINT32 index, const VOID *buffer, UINT64 size) {
  VARIABLE_INFO *variable = index < CurrentVariableCount() ? GetVariableRecord(index) : nullptr;
  if (buffer == nullptr || variable == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = EFI_SUCCESS;
  if ((variable->Flags & VARIABLE_FLAG_READ_ONLY) == 0) {
    if (IsNvramVariable(index, variable)) {
      EFI_GUID guid = variable->Guid;
      status = gRT->SetVariable(VariableName(variable), &guid, variable->Attributes, size, const_cast<VOID *>(buffer));
    } else {
      status = RouteVarStoreBlock(variable, static_cast<const UINT8 *>(buffer), 0, static_cast<UINT32>(size));
    }
    if (EFI_ERROR(status)) return status;
  }
  ReportIfFailed(ReloadCachedVariable(index));
  return status;
}

VOID ReplaceCacheEntry(VARIABLE_CACHE_ENTRY *entry, UINT32 index) {
  if (entry == nullptr) return;
  UINT64 size = 0;
  UINT8 *fresh = ReadSetupVariable(index, &size);
  if (fresh == nullptr) return;
  FreePoolAndClear(&entry->Buffer);
  entry->Buffer = fresh;
  entry->Size = size;
}

EFI_STATUS ReloadCachedVariable(UINT32 index) {
  if (gVariableCache == nullptr) {
    EFI_STATUS status = LoadVariableCache(&gVariableCache, nullptr);
    if (EFI_ERROR(status)) return status;
  }
  if (index >= gVariableCacheEntries) return EFI_INVALID_PARAMETER;
  ReplaceCacheEntry(&gVariableCache[index], index);
  return EFI_SUCCESS;
}
