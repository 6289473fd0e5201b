// The engine's language table, which the string layer builds from the
// platform's language codes. That layer is not part of this build yet: the
// table is empty (weak definitions that the string layer's own take over),
// so a language question sees index 0 and a language index is refused.
#pragma once

#include "uefi/uefi.h"

struct LANGUAGE_ENTRY {
  CHAR8 *AsciiCode;
  CHAR16 *UnicodeCode;
  CHAR16 *DisplayName;
  UINT16 DisplayNameId;
};

extern LANGUAGE_ENTRY *gLanguageTable;
extern UINT64 gLanguageCount;

// Locates the HII font, database, string and config-routing protocols;
// the first missing one's status.
EFI_STATUS LocateHiiProtocols();
