// String look-up with language fallback: the requested language, the
// platform language, "en-US", then the package's own languages in order.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"

extern UINT64 gSetupHiiHandle;

static const CHAR8 kEnglish[] = "en-US";

// The engine's own handle stands behind the all-ones value.
static EFI_HII_HANDLE ResolveHandle(EFI_HII_HANDLE handle) {
  if (reinterpret_cast<UINT64>(handle) == SETUP_HII_HANDLE_SELF) {
    return reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle);
  }
  return handle;
}

// GetString in each entry of `languages` until one answers other than
// EFI_INVALID_LANGUAGE; each try starts from the caller's size.
EFI_STATUS GetStringTryLanguages(const CHAR8 *languages, EFI_HII_HANDLE handle, EFI_STRING_ID id, CHAR16 *buffer,
                                 UINTN *size) {
  if (languages == nullptr || size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_STRING_PROTOCOL *strings = HiiStringProtocol();
  if (strings == nullptr) {
    return EFI_NOT_FOUND;
  }
  const UINTN given = *size;
  EFI_STATUS status = EFI_NOT_FOUND;
  for (const CHAR8 *entry = languages; *entry != 0;) {
    UINTN length = 0;
    while (entry[length] != 0 && entry[length] != ';') {
      length++;
    }
    if (length > 0) {
      CHAR8 *code = static_cast<CHAR8 *>(AllocZeroedPool(length + 1));
      if (code == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      memcpy(code, entry, length);
      *size = given;
      status = strings->GetString(strings, code, handle, id, buffer, size, nullptr);
      FreePoolAndClear(&code);
      if (status != EFI_INVALID_LANGUAGE) {
        return status;
      }
    }
    entry += length;
    if (*entry == ';') {
      entry++;
    }
  }
  return status;
}

// Reads the string in the best language the package has for `language`.
static EFI_STATUS GetStringWithCandidates(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR8 *language,
                                          const CHAR8 *platform, UINTN *size, CHAR16 *buffer) {
  if (size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_STRING_PROTOCOL *strings = HiiStringProtocol();
  if (strings == nullptr) {
    return EFI_NOT_FOUND;
  }
  CHAR8 *supported = GetSupportedLanguages(handle);
  if (supported == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The supported list as the last candidate picks its first language.
  CHAR8 *best = FindBestLanguage(supported, language != nullptr ? language : platform, platform, kEnglish, kEnglish,
                                 supported, static_cast<const CHAR8 *>(nullptr));
  EFI_STATUS status = EFI_NOT_FOUND;
  if (best != nullptr) {
    status = strings->GetString(strings, best, handle, id, buffer, size, nullptr);
    if (status == EFI_INVALID_LANGUAGE) {
      status = GetStringTryLanguages(supported, handle, id, buffer, size);
    }
  }
  FreePoolAndClear(&best);
  FreePoolAndClear(&supported);
  return status;
}

EFI_STATUS GetHiiStringForLanguage(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR8 *language, UINTN *size,
                                   CHAR16 *buffer) {
  return GetStringWithCandidates(handle, id, language, GetPlatformLanguage(FALSE), size, buffer);
}

EFI_STATUS GetHiiStringCurrentLanguage(EFI_HII_HANDLE handle, EFI_STRING_ID id, UINTN *size, CHAR16 *buffer,
                                       BOOLEAN refresh) {
  const CHAR8 *platform = GetPlatformLanguage(refresh);
  return GetStringWithCandidates(handle, id, platform, platform, size, buffer);
}

// One retry with a buffer of the size the first read asked for.
EFI_STATUS GetHiiStringGrowBuffer(EFI_HII_HANDLE handle, EFI_STRING_ID id, UINTN *size, CHAR16 **buffer) {
  if (size == nullptr || buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*buffer == nullptr) {
    *size = 0;
  }
  EFI_STATUS status = GetHiiStringCurrentLanguage(handle, id, size, *buffer, FALSE);
  if (status == EFI_BUFFER_TOO_SMALL) {
    FreePoolAndClear(buffer);
    *buffer = static_cast<CHAR16 *>(AllocZeroedPool(*size));
    if (*buffer == nullptr) {
      *size = 0;
      return EFI_OUT_OF_RESOURCES;
    }
    status = GetHiiStringCurrentLanguage(handle, id, size, *buffer, FALSE);
  }
  return status;
}

// The language LoadHiiString uses when it is given none: the current code,
// else "PlatformLang", which then becomes the current code. A value too
// long for the current code is used as it stands for this call but never
// kept cut short. *owned tells the caller to free.
static const CHAR8 *DefaultLanguage(CHAR8 **owned) {
  *owned = nullptr;
  if (gCurrentLanguageCode[0] != 0) {
    return gCurrentLanguageCode;
  }
  UINTN size = 0;
  CHAR8 *value = static_cast<CHAR8 *>(
      ReadVariableAllocated(u"PlatformLang", &EFI_GLOBAL_VARIABLE_GUID, nullptr, &size));
  if (value == nullptr || value[0] == 0) {
    // No platform language yet: "en-US" stands in, as for
    // GetPlatformLanguage, and nothing is kept so that a later value counts.
    FreePoolAndClear(&value);
    return kEnglish;
  }
  if (!EFI_ERROR(SetCurrentLanguageCode(value))) {
    FreePoolAndClear(&value);
    return gCurrentLanguageCode;
  }
  *owned = value;
  return value;
}

CHAR16 *LoadHiiString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16 *language) {
  if (EFI_ERROR(LocateHiiProtocols())) {
    return nullptr;
  }
  handle = ResolveHandle(handle);
  CHAR8 *owned = nullptr;
  const CHAR8 *code = nullptr;
  if (language != nullptr) {
    owned = UnicodeToAsciiDup(language);
    code = owned;
  } else {
    code = DefaultLanguage(&owned);
  }
  if (code == nullptr) {
    return nullptr;
  }
  CHAR16 *text = nullptr;
  UINTN size = 0;
  EFI_STATUS status = GetHiiStringForLanguage(handle, id, code, &size, nullptr);
  if (status == EFI_INVALID_PARAMETER) {
    // A string protocol that refuses a null buffer still reports the size
    // for an empty one.
    text = static_cast<CHAR16 *>(AllocZeroedPool(sizeof(CHAR16)));
    size = 0;
    status = text != nullptr ? GetHiiStringForLanguage(handle, id, code, &size, text) : EFI_OUT_OF_RESOURCES;
  }
  if (status != EFI_BUFFER_TOO_SMALL && size == 0) {
    CHAR16 probe = 0;
    status = gHiiString->GetString(gHiiString, kEnglish, handle, id, &probe, &size, nullptr);
    if (size == 0) {
      // No language has the string: the probe buffer is no answer.
      FreePoolAndClear(&text);
      FreePoolAndClear(&owned);
      return nullptr;
    }
    code = kEnglish;
  }
  FreePoolAndClear(&text);
  text = static_cast<CHAR16 *>(AllocZeroedPool(size + sizeof(CHAR16)));
  if (text != nullptr && EFI_ERROR(GetHiiStringForLanguage(handle, id, code, &size, text))) {
    FreePoolAndClear(&text);
  }
  FreePoolAndClear(&owned);
  return text;
}
