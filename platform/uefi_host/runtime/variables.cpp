// GetVariable, GetNextVariableName, SetVariable and QueryVariableInfo over
// the host variable store.
#include <cstdio>
#include <cstring>
#include <iterator>

#include <unistd.h>

#include "runtime/runtime_state.h"

namespace {

// Serves the variable calls from one in-memory map in RuntimeState(), keyed by vendor GUID and
// name. Readers look a key up or step through the map in its order. HostSetVariable checks the
// arguments, then the size limits, then changes the map and calls Persist when the change touches
// a non-volatile variable. If that save fails, the earlier entry goes back into the map, so a
// failed call leaves memory as it was. The small functions at the end report load results and set
// the simulated interruptions that Persist acts on.
constexpr UINT32 kKnownAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                    EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD |
                                    EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                    EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_APPEND_WRITE;
// No key store and no error-record partition: these writes are refused as unsupported.
constexpr UINT32 kUnsupportedAttributes = EFI_VARIABLE_HARDWARE_ERROR_RECORD |
                                          EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                          EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;

// Copies up to the zero terminator, which is not part of the result. The pointer is dereferenced
// at once, so callers test it for null first.
std::u16string NameOf(const CHAR16 *name) {
  std::u16string s;
  while (*name) s.push_back(*name++);
  return s;
}

// Charges a fixed overhead, the name with its terminator at two bytes a character, and the data. A
// four-character name with 10 data bytes costs kHostVariableOverhead + 10 + 10.
uint64_t Footprint(const HostVariableKey &key, const HostVariable &var) {
  return kHostVariableOverhead + (key.name.size() + 1) * 2 + var.data.size();
}

// Bytes used by the store of one class (non-volatile or volatile), leaving out skip.
uint64_t StoreUsed(bool nonVolatile, const HostVariableKey *skip) {
  uint64_t used = 0;
  for (const auto &[key, var] : RuntimeState().variables) {
    // Each class has its own budget, so variables of the other class do not count here.
    if (((var.attributes & EFI_VARIABLE_NON_VOLATILE) != 0) != nonVolatile) continue;
    // Keys are equal when neither orders before the other; this needs only the operator< that the
    // map already uses.
    if (skip && !(key < *skip) && !(*skip < key)) continue;
    used += Footprint(key, var);
  }
  return used;
}

// Writes the store file after a change to a non-volatile variable.
bool Persist() {
  HostRuntimeState &state = RuntimeState();
  // With no store path the variables live in memory only. This counts as success, but no write is
  // counted and an armed crash value stays pending.
  if (state.storePath.empty()) return true;
  long long crash = state.crashNextWriteAfter;
  // Cleared before the save, so the armed value affects one write attempt only, whether or not it
  // succeeds.
  state.crashNextWriteAfter = -1;
  if (SaveVariableFile(state.storePath, state.variables, crash)) {
    ++state.persistedWrites;
    // Counts down on successful saves only, and 0 means off. With 3 set, the third successful save
    // ends the process.
    if (state.stopAfterWrite != 0 && --state.stopAfterWrite == 0) {
      // _exit does not flush stdio buffers or run exit handlers, so pending output has to be
      // flushed by hand.
      fflush(nullptr);
      _exit(kHostPowerCutExitStatus);
    }
    return true;
  }
  fprintf(stderr, "host variables: cannot write store \"%s\"\n", state.storePath.c_str());
  return false;
}

}  // namespace

// Reads a variable: EFI_BUFFER_TOO_SMALL with the size needed, attributes
// returned on success and on EFI_BUFFER_TOO_SMALL.
EFI_STATUS EFIAPI HostGetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes,
                                  UINTN *DataSize, VOID *Data) {
  if (!VariableName || !VendorGuid || !DataSize) return EFI_INVALID_PARAMETER;
  if (VariableName[0] == 0) return EFI_NOT_FOUND;
  auto &vars = RuntimeState().variables;
  auto it = vars.find(HostVariableKey{*VendorGuid, NameOf(VariableName)});
  if (it == vars.end()) return EFI_NOT_FOUND;
  const HostVariable &var = it->second;
  // Set before the size test, so that a caller who only asks for the size gets the attributes too.
  if (Attributes) *Attributes = var.attributes;
  // Data is not looked at on this path, so a size of 0 with a null Data works as a size query.
  if (*DataSize < var.data.size()) {
    *DataSize = var.data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  // A null buffer is accepted only if there is nothing to copy. The copy is skipped for empty data
  // because memcpy needs valid pointers even for a length of zero.
  if (!Data && !var.data.empty()) return EFI_INVALID_PARAMETER;
  if (!var.data.empty()) memcpy(Data, var.data.data(), var.data.size());
  *DataSize = var.data.size();
  return EFI_SUCCESS;
}

// Walks the store in key order: an empty name starts the walk; a name that
// is not in the store is EFI_INVALID_PARAMETER; EFI_NOT_FOUND after the last.
EFI_STATUS EFIAPI HostGetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid) {
  if (!VariableNameSize || !VariableName || !VendorGuid) return EFI_INVALID_PARAMETER;
  // The size is in bytes and the scan in characters, so an odd trailing byte is dropped: 7 bytes
  // give 3 characters.
  UINTN maxChars = *VariableNameSize / sizeof(CHAR16);
  UINTN length = 0;
  while (length < maxChars && VariableName[length] != 0) ++length;
  if (length == maxChars) return EFI_INVALID_PARAMETER;  // no terminator inside the buffer

  auto &vars = RuntimeState().variables;
  HostVariableMap::const_iterator next;
  if (length == 0) {
    next = vars.begin();
  } else {
    // The lookup is exact, so deleting the variable just returned breaks the walk at that point,
    // and the caller has to start again with an empty name.
    auto it = vars.find(HostVariableKey{*VendorGuid, std::u16string(VariableName, length)});
    if (it == vars.end()) return EFI_INVALID_PARAMETER;
    next = std::next(it);
  }
  if (next == vars.end()) return EFI_NOT_FOUND;
  UINTN needed = (next->first.name.size() + 1) * sizeof(CHAR16);
  // Name and GUID stay untouched here, so the caller can enlarge the buffer and repeat the call
  // with the same position. A four-character name needs 10 bytes.
  if (*VariableNameSize < needed) {
    *VariableNameSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Only the characters are copied; the terminator is written separately.
  memcpy(VariableName, next->first.name.data(), needed - sizeof(CHAR16));
  VariableName[next->first.name.size()] = 0;
  *VendorGuid = next->first.guid;
  *VariableNameSize = needed;
  return EFI_SUCCESS;
}

// Creates, replaces, appends to or deletes a variable. A change that cannot
// be written to the store file is undone and reported as EFI_DEVICE_ERROR.
EFI_STATUS EFIAPI HostSetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 Attributes,
                                  UINTN DataSize, const VOID *Data) {
  if (!VariableName || !VendorGuid || VariableName[0] == 0) return EFI_INVALID_PARAMETER;
  if (DataSize != 0 && !Data) return EFI_INVALID_PARAMETER;
  if (Attributes & ~kKnownAttributes) return EFI_INVALID_PARAMETER;
  if ((Attributes & EFI_VARIABLE_RUNTIME_ACCESS) && !(Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS))
    return EFI_INVALID_PARAMETER;
  // Comes after the checks for unknown or inconsistent bits, so a malformed mask is reported as
  // invalid rather than unsupported.
  if (Attributes & kUnsupportedAttributes) return EFI_UNSUPPORTED;

  HostRuntimeState &state = RuntimeState();
  bool append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  // Append describes this one write and is not kept. Otherwise the attribute comparison below
  // would fail for later plain writes.
  UINT32 stored = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  HostVariableKey key{*VendorGuid, NameOf(VariableName)};
  auto it = state.variables.find(key);
  bool exists = it != state.variables.end();

  // Without either access bit the request is a delete, whatever DataSize says, and the attribute
  // comparison is skipped.
  bool noAccess = (stored & (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)) == 0;
  // A size-zero delete naming other access attributes is a rewrite with
  // different attributes: the variable stays.
  if (exists && !noAccess && it->second.attributes != stored) return EFI_INVALID_PARAMETER;
  // An append of zero bytes is kept out of the size-zero delete; it is handled further down as a
  // no-op.
  bool remove = (!append && DataSize == 0) || noAccess;
  if (remove) {
    if (!exists) return EFI_NOT_FOUND;
    // Moved out before the erase, which destroys the map entry, so that it can be put back if the
    // save fails.
    HostVariable old = std::move(it->second);
    state.variables.erase(it);
    if ((old.attributes & EFI_VARIABLE_NON_VOLATILE) && !Persist()) {
      state.variables.emplace(std::move(key), std::move(old));
      return EFI_DEVICE_ERROR;
    }
    return EFI_SUCCESS;
  }
  // Succeeds even for a name that does not exist, and creates nothing.
  if (append && DataSize == 0) return EFI_SUCCESS;

  HostVariable updated;
  updated.attributes = stored;
  // An append to a missing variable starts from empty data and so creates it.
  if (append && exists) updated.data = it->second.data;
  const uint8_t *bytes = static_cast<const uint8_t *>(Data);
  updated.data.insert(updated.data.end(), bytes, bytes + DataSize);
  // The limit covers overhead and name as well as data. Up to here the map is unchanged, so a
  // refusal needs no undo.
  if (Footprint(key, updated) > kHostMaxVariableSize) return EFI_INVALID_PARAMETER;
  bool nonVolatile = (stored & EFI_VARIABLE_NON_VOLATILE) != 0;
  // The variable's own old copy is left out, because the new one replaces it. If the others use
  // 1000 bytes and the new footprint is 200, then 1200 is compared, whatever the old size was.
  if (StoreUsed(nonVolatile, &key) + Footprint(key, updated) > kHostVariableStoreSize) return EFI_OUT_OF_RESOURCES;

  HostVariable previous;
  if (exists) previous = std::move(it->second);
  state.variables[key] = std::move(updated);
  // A variable that existed gets its old value back; a new one is erased again.
  if (nonVolatile && !Persist()) {
    if (exists)
      state.variables[key] = std::move(previous);
    else
      state.variables.erase(key);
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

// Capacity of the store that holds variables with these attributes.
EFI_STATUS EFIAPI HostQueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                        UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize) {
  if (!MaximumVariableStorageSize || !RemainingVariableStorageSize || !MaximumVariableSize)
    return EFI_INVALID_PARAMETER;
  if (Attributes == 0 || (Attributes & ~kKnownAttributes)) return EFI_INVALID_PARAMETER;
  // A mask without boot service access is refused here, although HostSetVariable accepts one as a
  // delete.
  if (!(Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS)) return EFI_INVALID_PARAMETER;
  if (Attributes & kUnsupportedAttributes) return EFI_UNSUPPORTED;
  // Selects whose usage is subtracted; both classes report the same full capacity. The
  // per-variable maximum takes off the overhead but not the name, which HostSetVariable still
  // counts.
  bool nonVolatile = (Attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
  *MaximumVariableStorageSize = kHostVariableStoreSize;
  *RemainingVariableStorageSize = kHostVariableStoreSize - StoreUsed(nonVolatile, nullptr);
  *MaximumVariableSize = kHostMaxVariableSize - kHostVariableOverhead;
  return EFI_SUCCESS;
}

bool HostVariableStoreWasDamaged() { return RuntimeState().storeDamaged; }

const HostVariableFileReport &HostVariableStoreLoadReport() { return RuntimeState().storeReport; }

// Takes effect at the next save that has a store path; -1 is the idle value Persist puts back.
void HostVariableStoreCrashNextWrite(long long afterBytes) { RuntimeState().crashNextWriteAfter = afterBytes; }

// Replaces any countdown in progress; 0 turns it off.
void HostVariableStoreStopAfterWrite(uint64_t n) { RuntimeState().stopAfterWrite = n; }

// Failed saves and changes made without a store path are not included.
uint64_t HostVariableStoreWriteCount() { return RuntimeState().persistedWrites; }
