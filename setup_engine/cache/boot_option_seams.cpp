// Stand-ins for the boot manager's lists and order conversions (see
// boot_option_seams.h).
#include "boot_option_seams.h"

#include <cstring>

// Keeps the boot and driver option lists and finds an option in them by its number. Both lists
// start null with a count of zero, so a lookup gives null until they are filled. The order
// conversions refuse without touching their arguments, and the legacy order sync is a plain copy
// between two cache entries.
BOOT_OPTION *gBootOptions;
UINT64 gBootOptionCount;
BOOT_OPTION *gDriverOptions;
UINT64 gDriverOptionCount;
UINT16 gBootPlaceholder = 0xFFFF;
UINT16 gDriverPlaceholder = 0xFFFF;
BOOT_OPTION *gSelectedBootOption;

static BOOT_OPTION *FindOption(BOOT_OPTION *list, UINT64 count, UINT16 number) {
  for (UINT64 i = 0; list != nullptr && i < count; i++) {
    if (list[i].Number == number) return &list[i];
  }
  return nullptr;
}

BOOT_OPTION *FindBootOption(UINT16 number) { return FindOption(gBootOptions, gBootOptionCount, number); }
BOOT_OPTION *FindDriverOption(UINT16 number) { return FindOption(gDriverOptions, gDriverOptionCount, number); }

EFI_STATUS UpdateBootOrderSelection(const VOID *, UINT32 *, UINT32 *, UINT8 **) { return EFI_UNSUPPORTED; }
EFI_STATUS UpdateDriverOrderSelection(const VOID *, UINT32 *, UINT32 *, UINT8 **) { return EFI_UNSUPPORTED; }
EFI_STATUS UpdateLegacyDevOrderSelection(const VOID *, UINT32 *, UINT32 *, UINT8 **) { return EFI_UNSUPPORTED; }

VOID SyncLegacyDevOrderWithBootOrder(VARIABLE_CACHE_ENTRY *working, const VARIABLE_CACHE_ENTRY *defaults) {
  // The copy never reallocates, so entries of different sizes are left as they are.
  if (working == nullptr || defaults == nullptr || defaults->Buffer == nullptr || working->Buffer == nullptr ||
      working->Size != defaults->Size) {
    return;
  }
  memcpy(working->Buffer, defaults->Buffer, working->Size);
}
