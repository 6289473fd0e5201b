// The variable snapshot: every cached variable (less the orders, the counts
// and the passwords) in one stored variable, and putting it back.
#include <cstddef>
#include <cstring>

#include "engine_utility.h"
#include "form_tables.h"
#include "hooks.h"
#include "setup_save.h"
#include "variable_cache.h"

namespace {

// Never in a snapshot: itself, 4, the orders, the counts 11 and 12, and the
// two password variables (a snapshot is not to carry them out of their
// own varstore, nor bring old ones back).
BOOLEAN LeftOutOfSnapshot(UINT32 index) {
  switch (index) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 11:
    case 12:
      return TRUE;
    default:
      return FALSE;
  }
}

BOOLEAN SameIdentity(const VARIABLE_INFO *variable, const VARIABLE_SNAPSHOT_ENTRY &entry) {
  // The entry's fields are unaligned: compared as bytes.
  return memcmp(&variable->Guid, reinterpret_cast<const UINT8 *>(&entry) + offsetof(VARIABLE_SNAPSHOT_ENTRY, Guid),
                sizeof(EFI_GUID)) == 0 &&
         memcmp(VariableName(variable), reinterpret_cast<const UINT8 *>(&entry) + offsetof(VARIABLE_SNAPSHOT_ENTRY, Name),
                sizeof(entry.Name) - sizeof(CHAR16)) == 0;
}

// TRUE when the entries lie wholly inside the snapshot's bytes.
BOOLEAN SnapshotIsSound(const UINT8 *snapshot, UINT64 size, UINT32 *count) {
  if (size < sizeof(UINT32)) return FALSE;
  memcpy(count, snapshot, sizeof(*count));
  UINT64 at = sizeof(UINT32);
  for (UINT32 i = 0; i < *count; i++) {
    if (size - at < sizeof(VARIABLE_SNAPSHOT_ENTRY)) return FALSE;
    VARIABLE_SNAPSHOT_ENTRY entry;
    memcpy(&entry, snapshot + at, sizeof(entry));
    at += sizeof(entry);
    if (size - at < entry.DataSize) return FALSE;
    at += entry.DataSize;
  }
  return TRUE;
}

// After a snapshot that could not be stored: entry 3 holds what storage
// still has, or nothing (never a size without bytes).
VOID KeepStoredSnapshot() {
  ReportIfFailed(ReloadCachedVariable(VARIABLE_INDEX_SNAPSHOT));
  VARIABLE_CACHE_ENTRY *entry = &gVariableCache[VARIABLE_INDEX_SNAPSHOT];
  if (entry->Buffer == nullptr) entry->Size = 0;
}

}  // namespace

VOID SaveVariableSnapshot() {
  if (gVariableCache == nullptr || VARIABLE_INDEX_SNAPSHOT >= gVariableCacheEntries) return;
  FreePoolAndClear(&gVariableCache[VARIABLE_INDEX_SNAPSHOT].Buffer);
  gVariableCache[VARIABLE_INDEX_SNAPSHOT].Size = 4;
  UINT64 size = sizeof(UINT32);
  UINT32 count = 0;
  for (UINT32 i = 0; i < gVariableCacheEntries; i++) {
    // A value too large for the 16-bit size field cannot be kept.
    if (LeftOutOfSnapshot(i) || gVariableCache[i].Size > 0xFFFF) continue;
    count++;
    size += gVariableCache[i].Size + sizeof(VARIABLE_SNAPSHOT_ENTRY);
  }
  UINT8 *snapshot = static_cast<UINT8 *>(AllocZeroedPool(size));
  if (snapshot == nullptr) {
    KeepStoredSnapshot();
    return;
  }
  memcpy(snapshot, &count, sizeof(count));
  UINT64 at = sizeof(UINT32);
  for (UINT32 i = 0; i < gVariableCacheEntries; i++) {
    if (LeftOutOfSnapshot(i) || gVariableCache[i].Size > 0xFFFF) continue;
    const VARIABLE_INFO *variable = GetVariableRecord(i);
    VARIABLE_SNAPSHOT_ENTRY entry = {};
    entry.VariableIndex = i;
    entry.DataSize = static_cast<UINT16>(gVariableCache[i].Size);
    if (variable != nullptr) {
      entry.Guid = variable->Guid;
      memcpy(entry.Name, VariableName(variable), sizeof(entry.Name) - sizeof(CHAR16));
    }
    memcpy(snapshot + at, &entry, sizeof(entry));
    at += sizeof(entry);
    if (gVariableCache[i].Buffer != nullptr) memcpy(snapshot + at, gVariableCache[i].Buffer, entry.DataSize);
    at += entry.DataSize;
  }
  EFI_STATUS status = WriteSetupVariable(VARIABLE_INDEX_SNAPSHOT, snapshot, size);
  ReportIfFailed(status);
  if (EFI_ERROR(status)) KeepStoredSnapshot();
  FreePoolAndClear(&snapshot);
}

VOID RestoreVariableSnapshot() {
  if (gVariableCache == nullptr || VARIABLE_INDEX_SNAPSHOT >= gVariableCacheEntries) return;
  const VARIABLE_CACHE_ENTRY *stored = &gVariableCache[VARIABLE_INDEX_SNAPSHOT];
  if (stored->Buffer == nullptr || stored->Size == 0) return;
  UINT32 count = 0;
  // Storage (and so the operating system) can hold any bytes here: a
  // snapshot whose entries run past its end is refused whole.
  if (!SnapshotIsSound(stored->Buffer, stored->Size, &count)) return;
  const UINT8 *snapshot = stored->Buffer;
  UINT64 at = sizeof(UINT32);
  for (UINT32 n = 0; n < count; n++) {
    VARIABLE_SNAPSHOT_ENTRY entry;
    memcpy(&entry, snapshot + at, sizeof(entry));
    const UINT8 *data = snapshot + at + sizeof(entry);
    at += sizeof(entry) + entry.DataSize;
    if (entry.DataSize == 0) continue;
    UINT32 target = gVariableCacheEntries;
    UINT32 index = entry.VariableIndex;
    const VARIABLE_INFO *variable = index < gVariableCacheEntries ? GetVariableRecord(index) : nullptr;
    if (variable != nullptr && gVariableCache[index].Size == entry.DataSize && SameIdentity(variable, entry)) {
      target = index;
    } else {
      for (UINT32 i = 0; i < gVariableCacheEntries; i++) {
        const VARIABLE_INFO *candidate = GetVariableRecord(i);
        if (candidate != nullptr && candidate->Size == entry.DataSize && SameIdentity(candidate, entry) &&
            gVariableCache[i].Size >= entry.DataSize) {
          target = i;
          break;
        }
      }
    }
    if (target >= gVariableCacheEntries || LeftOutOfSnapshot(target) || gVariableCache[target].Buffer == nullptr) {
      continue;
    }
    memcpy(gVariableCache[target].Buffer, data, entry.DataSize);
  }
  CallHook(HOOK_SNAPSHOT_RESTORED, EmptyHandler);
  gResetRequired = 1;
}
