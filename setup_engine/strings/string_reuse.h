// What string look-up keeps while string reuse is on (string_reuse.cpp):
// the strings read in the default language and, per package list, the
// language that answers; only the look-up code includes this.
#pragma once

#include "uefi/uefi.h"
#include "uefi/protocols/hii_database.h"

// True while a screen is drawn in one go (between BeginHiiStringReuse and
// EndHiiStringReuse) and the table could be made.
BOOLEAN HiiStringReuseOn();
// The kept string (handle, id): TRUE when one is kept, *text then a new
// pool copy or null for a string that is not there.
BOOLEAN TakeReusedString(EFI_HII_HANDLE handle, EFI_STRING_ID id, CHAR16 **text);
// Keeps a copy of string (handle, id), null for one that is not there.
VOID KeepReusedString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16 *text);
// TRUE once the HII protocols were located since reuse began.
BOOLEAN ReuseProtocolsLocated();
VOID MarkReuseProtocolsLocated();
// The language kept for a package list, null when none is.
const CHAR8 *ReusedLanguage(EFI_HII_HANDLE handle);
VOID KeepReusedLanguage(EFI_HII_HANDLE handle, const CHAR8 *language);
