// String creation and replacement in one language or in every language of
// the engine's language table.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"

extern UINT64 gSetupHiiHandle;

static EFI_HII_HANDLE HandleOf(UINT64 hiiHandle) {
  return reinterpret_cast<EFI_HII_HANDLE>(hiiHandle == SETUP_HII_HANDLE_SELF ? gSetupHiiHandle : hiiHandle);
}

// The package list's languages: a first read into 4096 bytes, a second into
// the size reported. Null on failure or for an empty list.
static CHAR8 *ReadLanguages(EFI_HII_HANDLE handle) {
  UINTN size = 4096;
  CHAR8 *list = static_cast<CHAR8 *>(AllocZeroedPool(size + 1));
  if (list == nullptr) {
    return nullptr;
  }
  EFI_STATUS status = gHiiString->GetLanguages(gHiiString, handle, list, &size);
  if (status == EFI_BUFFER_TOO_SMALL) {
    FreePoolAndClear(&list);
    list = static_cast<CHAR8 *>(AllocZeroedPool(size + 1));
    if (list == nullptr) {
      return nullptr;
    }
    status = gHiiString->GetLanguages(gHiiString, handle, list, &size);
  }
  if (EFI_ERROR(status) || list[0] == 0) {
    FreePoolAndClear(&list);
  }
  return list;
}

UINT64 SetHiiStringInLanguage(UINT64 hiiHandle, UINT16 id, const CHAR16 *language, const CHAR16 *text) {
  if (EFI_ERROR(LocateHiiProtocols()) || text == nullptr || language == nullptr) {
    return HII_STRING_ID_NONE;
  }
  EFI_HII_HANDLE handle = HandleOf(hiiHandle);
  CHAR8 *list = ReadLanguages(handle);
  CHAR8 *wanted = list != nullptr ? UnicodeToAsciiDup(language) : nullptr;
  CHAR8 *best = wanted != nullptr ? FindBestLanguageRfc4646(list, wanted) : nullptr;
  UINT64 result = HII_STRING_ID_NONE;
  if (best != nullptr) {
    EFI_STRING_ID stringId = id;
    EFI_STATUS status = id != 0 ? gHiiString->SetString(gHiiString, handle, id, best, text, nullptr)
                                : gHiiString->NewString(gHiiString, handle, &stringId, best, nullptr, text, nullptr);
    if (!EFI_ERROR(status) && stringId != 0) {
      result = stringId;
    }
  }
  FreePoolAndClear(&best);
  FreePoolAndClear(&wanted);
  FreePoolAndClear(&list);
  return result;
}

// The table is built on first need, so that strings made before sign-on
// reach the platform's languages too.
static bool LanguageTableReady() {
  if (gLanguageCount == 0) {
    InitSetupLanguage();
  }
  return gLanguageCount != 0 && gLanguageTable != nullptr;
}

UINT64 NewHiiStringAllLanguages(UINT64 hiiHandle, const CHAR16 *text) {
  if (text == nullptr || !LanguageTableReady()) {
    return HII_STRING_ID_NONE;
  }
  UINT64 id = SetHiiStringInLanguage(hiiHandle, 0, gLanguageTable[0].UnicodeCode, text);
  if (id == HII_STRING_ID_NONE) {
    return id;
  }
  for (UINT64 i = 1; i < gLanguageCount; i++) {
    const CHAR16 *language = gLanguageTable[i].UnicodeCode;
    if (SetHiiStringInLanguage(hiiHandle, static_cast<UINT16>(id), language, text) != HII_STRING_ID_NONE) {
      continue;
    }
    // This language refuses the id: a new one is made here and the other
    // languages move to it.
    UINT64 fresh = SetHiiStringInLanguage(hiiHandle, 0, language, text);
    if (fresh == HII_STRING_ID_NONE) {
      return id;
    }
    id = fresh;
    for (UINT64 j = 0; j < gLanguageCount; j++) {
      if (j != i) {
        SetHiiStringInLanguage(hiiHandle, static_cast<UINT16>(id), gLanguageTable[j].UnicodeCode, text);
      }
    }
  }
  return id;
}

UINT16 UpdateHiiStringAllLanguages(UINT64 hiiHandle, UINT16 id, const CHAR16 *text) {
  if (text == nullptr || !LanguageTableReady()) {
    return HII_STRING_ID_NONE;
  }
  UINT16 inUse = id;
  for (UINT64 i = 0; i < gLanguageCount; i++) {
    UINT64 result = SetHiiStringInLanguage(hiiHandle, inUse, gLanguageTable[i].UnicodeCode, text);
    if (result != HII_STRING_ID_NONE || inUse == HII_STRING_ID_NONE) {
      inUse = static_cast<UINT16>(result);
    }
  }
  return inUse == 0 ? HII_STRING_ID_NONE : inUse;
}
