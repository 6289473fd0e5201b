// The HII protocols the engine keeps and the Unicode Collation look-up.
#include "driver_runtime.h"
#include "hii_strings.h"

// Fills shared protocol pointers from boot services and forgets them at teardown.
// LocateHiiProtocols refreshes the set, while HiiStringProtocol fetches just the string pointer
// when it is still null, so either may run first. ReleaseSetupStrings clears the pointers, after
// which both start afresh.
EFI_HII_FONT_PROTOCOL *gHiiFont;
EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;
EFI_HII_STRING_PROTOCOL *gHiiString;
EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting;
BOOLEAN gHiiConfigRoutingFound;

// Font, database and string are looked up again on every call, since a
// driver may reinstall them; config routing is optional and kept once found.
EFI_STATUS LocateHiiProtocols() {
  if (gBS == nullptr) {
    return EFI_NOT_READY;
  }
  EFI_STATUS status = gBS->LocateProtocol(&EFI_HII_FONT_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&gHiiFont));
  // Returning here skips the later look-ups, so the database, string and routing pointers keep
  // what they held before the call.
  if (EFI_ERROR(status)) {
    return status;
  }
  status = gBS->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&gHiiDatabase));
  if (EFI_ERROR(status)) {
    return status;
  }
  status = gBS->LocateProtocol(&EFI_HII_STRING_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&gHiiString));
  if (EFI_ERROR(status)) {
    return status;
  }
  if (!gHiiConfigRoutingFound) {
    status = gBS->LocateProtocol(&EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, nullptr,
                                 reinterpret_cast<VOID **>(&gHiiConfigRouting));
    // Absence is no error: the flag stays FALSE, the call still succeeds and the next one searches
    // again.
    gHiiConfigRoutingFound = !EFI_ERROR(status) && gHiiConfigRouting != nullptr;
  }
  return EFI_SUCCESS;
}

EFI_HII_STRING_PROTOCOL *HiiStringProtocol() {
  if (gHiiString == nullptr && gBS != nullptr &&
      EFI_ERROR(gBS->LocateProtocol(&EFI_HII_STRING_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&gHiiString)))) {
    // Null after a failed look-up makes the next call try again.
    gHiiString = nullptr;
  }
  return gHiiString;
}

// Unicode Collation 2, else Unicode Collation.
EFI_STATUS LocateUnicodeCollation(EFI_UNICODE_COLLATION_PROTOCOL **collation) {
  if (collation == nullptr || gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status =
      gBS->LocateProtocol(&EFI_UNICODE_COLLATION_PROTOCOL2_GUID, nullptr, reinterpret_cast<VOID **>(collation));
  if (EFI_ERROR(status)) {
    // This status replaces the first, so the caller sees a failure only when both look-ups fail.
    status = gBS->LocateProtocol(&EFI_UNICODE_COLLATION_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(collation));
  }
  return status;
}

VOID ReleaseSetupStrings() {
  ReleaseSetupLanguage();
  ReleaseStringWidthCache();
  gHiiFont = nullptr;
  gHiiDatabase = nullptr;
  gHiiString = nullptr;
  gHiiConfigRouting = nullptr;
  // Were this left TRUE, LocateHiiProtocols would skip its search and gHiiConfigRouting would stay
  // null.
  gHiiConfigRoutingFound = FALSE;
}
