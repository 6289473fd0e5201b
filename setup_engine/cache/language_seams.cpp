// Weak stand-ins for the string layer's language table and protocol lookup
// (see language_seams.h).
#include "language_seams.h"

#include "driver_runtime.h"
#include "uefi/protocols/hii_config_routing.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/protocols/hii_string.h"

// Supplies a null language table with a count of zero, which hold unless a strong definition is
// linked in, and a probe that succeeds when all four HII protocols can be located.
__attribute__((weak)) LANGUAGE_ENTRY *gLanguageTable;
__attribute__((weak)) UINT64 gLanguageCount;

__attribute__((weak)) EFI_STATUS LocateHiiProtocols() {
  const EFI_GUID *wanted[] = {&EFI_HII_FONT_PROTOCOL_GUID, &EFI_HII_DATABASE_PROTOCOL_GUID,
                              &EFI_HII_STRING_PROTOCOL_GUID, &EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID};
  for (const EFI_GUID *guid : wanted) {
    // Receives the located interface and is then dropped, as the probe tests presence alone and
    // callers get a status but no pointer.
    VOID *interface = nullptr;
    EFI_STATUS status = gBS->LocateProtocol(guid, nullptr, &interface);
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}
