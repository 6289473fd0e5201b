// The engine's language table, the kept platform language, the current
// language code and the best-language matching over ';'-separated lists.
#include <cstdarg>
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"

extern UINT64 gSetupHiiHandle;

LANGUAGE_ENTRY *gLanguageTable;
UINT64 gLanguageCount;
CHAR8 gCurrentLanguageCode[CURRENT_LANGUAGE_CODE_SIZE];

static const CHAR8 kDefaultLanguage[] = "en-US";
// The kept "PlatformLang" (a pool buffer), or null when the default stands.
static CHAR8 *gPlatformLanguageBuffer;
static UINTN gPlatformLanguageSize;
static const CHAR8 *gPlatformLanguage;

// Frees the strings of `count` entries and the table itself.
static VOID FreeLanguageTable(LANGUAGE_ENTRY *table, UINT64 count) {
  if (table == nullptr) {
    return;
  }
  for (UINT64 i = 0; i < count; i++) {
    FreePoolAndClear(&table[i].AsciiCode);
    FreePoolAndClear(&table[i].UnicodeCode);
    FreePoolAndClear(&table[i].DisplayName);
  }
  FreePoolAndClear(&table);
}

// Pool copy of the `length` characters at `code` with a terminating zero.
static CHAR8 *CopyCode(const CHAR8 *code, UINTN length) {
  CHAR8 *copy = static_cast<CHAR8 *>(AllocZeroedPool(length + 1));
  if (copy != nullptr) {
    memcpy(copy, code, length);
  }
  return copy;
}

// Non-empty ';'-separated entries of `list`: an empty entry (";;" or a
// trailing ';') would name no language, so it does not count.
static UINT64 CountEntries(const CHAR8 *list) {
  UINT64 count = 0;
  for (const CHAR8 *at = list; *at != 0; at++) {
    if (*at != ';' && (at == list || at[-1] == ';')) {
      count++;
    }
  }
  return count;
}

// Fills one entry's codes; false when memory runs out.
static bool SetEntryCode(LANGUAGE_ENTRY *entry, const CHAR8 *code, UINTN length) {
  entry->AsciiCode = CopyCode(code, length);
  entry->UnicodeCode = entry->AsciiCode != nullptr ? AsciiToUnicodeDup(entry->AsciiCode) : nullptr;
  entry->DisplayNameId = HII_STRING_ID_NONE;
  return entry->UnicodeCode != nullptr;
}

// Reads each language's own name (string 1) and adds a copy of it to the
// engine's package in every language of the table. The table is complete
// before the first name is added, so every copy reaches every language.
static VOID FillDisplayNames() {
  for (UINT64 i = 0; i < gLanguageCount; i++) {
    LANGUAGE_ENTRY *entry = &gLanguageTable[i];
    entry->DisplayName = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(SETUP_HII_HANDLE_SELF), 1, entry->UnicodeCode);
    if (entry->DisplayName != nullptr) {
      entry->DisplayNameId = static_cast<UINT16>(NewHiiStringAllLanguages(gSetupHiiHandle, entry->DisplayName));
    }
  }
}

// Builds gLanguageTable (see hii_strings.h). On memory failure the old
// table stays.
VOID InitSetupLanguage() {
  UINTN size = 0;
  CHAR8 *list = static_cast<CHAR8 *>(
      ReadVariableAllocated(u"PlatformLangCodes", &EFI_GLOBAL_VARIABLE_GUID, nullptr, &size));
  if (list == nullptr || CountEntries(list) == 0) {
    FreePoolAndClear(&list);
    list = static_cast<CHAR8 *>(ReadVariableAllocated(u"PlatformLang", &EFI_GLOBAL_VARIABLE_GUID, nullptr, &size));
  }
  if (list == nullptr || CountEntries(list) == 0) {
    FreePoolAndClear(&list);
    list = AsciiStrDup(kDefaultLanguage);
    if (list == nullptr) {
      return;
    }
  }
  UINT64 count = CountEntries(list);
  LANGUAGE_ENTRY *table = static_cast<LANGUAGE_ENTRY *>(AllocZeroedPool(count * sizeof(LANGUAGE_ENTRY)));
  bool filled = table != nullptr;
  UINT64 at = 0;
  for (const CHAR8 *cursor = list; filled && *cursor != 0;) {
    if (*cursor == ';') {
      cursor++;
      continue;
    }
    UINTN length = 0;
    while (cursor[length] != 0 && cursor[length] != ';') {
      length++;
    }
    filled = SetEntryCode(&table[at++], cursor, length);
    cursor += length;
  }
  FreePoolAndClear(&list);
  if (!filled) {
    FreeLanguageTable(table, count);
    return;
  }
  FreeLanguageTable(gLanguageTable, gLanguageCount);
  gLanguageTable = table;
  gLanguageCount = count;
  FillDisplayNames();
}

// Keeps `code` as the default language of LoadHiiString; it is never cut.
EFI_STATUS SetCurrentLanguageCode(const CHAR8 *code) {
  if (code == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN length = strnlen(code, CURRENT_LANGUAGE_CODE_SIZE);
  if (length == 0 || length >= CURRENT_LANGUAGE_CODE_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  memset(gCurrentLanguageCode, 0, sizeof(gCurrentLanguageCode));
  memcpy(gCurrentLanguageCode, code, length);
  return EFI_SUCCESS;
}

// Re-reads "PlatformLang" when asked to or when nothing is kept.
const CHAR8 *GetPlatformLanguage(BOOLEAN refresh) {
  if (gPlatformLanguage != nullptr && !refresh) {
    return gPlatformLanguage;
  }
  VOID *buffer = gPlatformLanguageBuffer;
  UINTN size = gPlatformLanguageSize;
  EFI_STATUS status = GetVariableGrowBuffer(u"PlatformLang", &EFI_GLOBAL_VARIABLE_GUID, nullptr, &size, &buffer);
  gPlatformLanguageBuffer = static_cast<CHAR8 *>(buffer);
  gPlatformLanguageSize = gPlatformLanguageBuffer != nullptr ? size : 0;
  // The value must end inside the buffer to be used as a string.
  if (EFI_ERROR(status) || size == 0 || gPlatformLanguageBuffer == nullptr ||
      strnlen(gPlatformLanguageBuffer, size) >= size || gPlatformLanguageBuffer[0] == 0) {
    gPlatformLanguage = kDefaultLanguage;
  } else {
    gPlatformLanguage = gPlatformLanguageBuffer;
  }
  return gPlatformLanguage;
}

// GetLanguages with a size probe and one allocation.
CHAR8 *GetSupportedLanguages(EFI_HII_HANDLE handle) {
  EFI_HII_STRING_PROTOCOL *strings = HiiStringProtocol();
  if (strings == nullptr) {
    return nullptr;
  }
  UINTN size = 0;
  CHAR8 probe = 0;
  EFI_STATUS status = strings->GetLanguages(strings, handle, &probe, &size);
  if (status != EFI_BUFFER_TOO_SMALL || size == 0) {
    return nullptr;
  }
  CHAR8 *list = static_cast<CHAR8 *>(AllocZeroedPool(size + 1));
  if (list == nullptr) {
    return nullptr;
  }
  if (EFI_ERROR(strings->GetLanguages(strings, handle, list, &size))) {
    FreePoolAndClear(&list);
  }
  return list;
}

// Matches one candidate against the entries of `supported`: a whole
// candidate that agrees with the start of an entry wins at once; an
// agreement that reached past a '-' is kept, a later one replacing it.
static const CHAR8 *MatchCandidate(const CHAR8 *supported, const CHAR8 *candidate, UINTN *matchLength) {
  const CHAR8 *match = nullptr;
  for (const CHAR8 *entry = supported; *entry != 0;) {
    UINTN entryLength = 0;
    while (entry[entryLength] != 0 && entry[entryLength] != ';') {
      entryLength++;
    }
    UINTN agreed = 0;
    bool throughDash = false;
    while (agreed < entryLength && candidate[agreed] != 0 && candidate[agreed] != ';' &&
           candidate[agreed] == entry[agreed]) {
      throughDash = throughDash || candidate[agreed] == '-';
      agreed++;
    }
    bool whole = candidate[agreed] == 0 || candidate[agreed] == ';';
    if (agreed > 0 && (whole || throughDash)) {
      match = entry;
      *matchLength = entryLength;
      if (whole) {
        break;
      }
    }
    entry += entryLength;
    if (*entry == ';') {
      entry++;
    }
  }
  return match;
}

// The first candidate (in argument order) that matches gives the result.
CHAR8 *FindBestLanguage(const CHAR8 *supported, ...) {
  if (supported == nullptr) {
    return nullptr;
  }
  va_list arguments;
  va_start(arguments, supported);
  CHAR8 *result = nullptr;
  for (const CHAR8 *candidate = va_arg(arguments, const CHAR8 *); candidate != nullptr;
       candidate = va_arg(arguments, const CHAR8 *)) {
    UINTN length = 0;
    const CHAR8 *match = MatchCandidate(supported, candidate, &length);
    if (match != nullptr) {
      result = CopyCode(match, length);
      break;
    }
  }
  va_end(arguments);
  return result;
}

// Exact entry first, then the candidate cut back at each '-'.
CHAR8 *FindBestLanguageRfc4646(const CHAR8 *supported, const CHAR8 *language) {
  if (supported == nullptr || language == nullptr) {
    return nullptr;
  }
  UINTN length = 0;
  while (language[length] != 0 && language[length] != ';') {
    length++;
  }
  while (length > 0) {
    for (const CHAR8 *entry = supported; *entry != 0;) {
      UINTN entryLength = 0;
      while (entry[entryLength] != 0 && entry[entryLength] != ';') {
        entryLength++;
      }
      if (entryLength == length && memcmp(entry, language, length) == 0) {
        return CopyCode(entry, entryLength);
      }
      entry += entryLength;
      if (*entry == ';') {
        entry++;
      }
    }
    // Drop the last subtag and its '-'.
    while (length > 0 && language[length - 1] != '-') {
      length--;
    }
    if (length > 0) {
      length--;
    }
  }
  return nullptr;
}

VOID ReleaseSetupLanguage() {
  FreeLanguageTable(gLanguageTable, gLanguageCount);
  gLanguageTable = nullptr;
  gLanguageCount = 0;
  FreePoolAndClear(&gPlatformLanguageBuffer);
  gPlatformLanguageSize = 0;
  gPlatformLanguage = nullptr;
  memset(gCurrentLanguageCode, 0, sizeof(gCurrentLanguageCode));
}
