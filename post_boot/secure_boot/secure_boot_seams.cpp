// Stands in for the board's setup-utility protocol: "Setup" is found as
// variable index 0 of the engine's working cache, every other name is not.
#include "secure_boot_seams.h"

#include "secure_boot_state.h"
#include "setup_engine.h"

static bool SameName(const CHAR16 *a, const CHAR16 *b) {
  while (*a != 0 && *a == *b) a++, b++;
  return *a == *b;
}

EFI_STATUS FindCachedVariable(const CHAR16 *name, const EFI_GUID *guid, VOID **data, UINTN *size) {
  if (name == nullptr || guid == nullptr || data == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  if (!SameName(name, u"Setup") || !(*guid == SETUP_VARIABLE_GUID) || gVariableCache == nullptr ||
      gVariableCacheEntries == 0) {
    return EFI_NOT_FOUND;
  }
  *data = gVariableCache[0].Buffer;
  *size = static_cast<UINTN>(gVariableCache[0].Size);
  return EFI_SUCCESS;
}
