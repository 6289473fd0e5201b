// Seam for the passwords: the installed passwords are read from the cached
// password record (the access level is the condition code's seam).
#include "post_flow.h"
#include "setup_engine.h"

UINT32 GetInstalledPasswords() {
  constexpr UINT32 kRecordIndex = 5;
  constexpr UINT64 kRecordSize = 81;
  if (gVariableCache == nullptr || gVariableCacheEntries <= kRecordIndex) return 0;
  const VARIABLE_CACHE_ENTRY &record = gVariableCache[kRecordIndex];
  if (record.Buffer == nullptr || record.Size != kRecordSize) return 0;
  UINT32 installed = 0;
  for (UINTN i = 0; i < 80; i++) {
    if (record.Buffer[i] != 0) installed |= i < 40 ? 1 : 2;
  }
  return installed;
}
