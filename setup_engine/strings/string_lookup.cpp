// String look-up with language fallback: the requested language, the
// platform language, "en-US", then the package's own languages in order.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "string_reuse.h"

extern UINT64 gSetupHiiHandle;

static const CHAR8 kEnglish[] = "en-US";

// The engine's own handle stands behind the all-ones value.
static EFI_HII_HANDLE ResolveHandle(EFI_HII_HANDLE handle) {
  if (reinterpret_cast<UINT64>(handle) == SETUP_HII_HANDLE_SELF) {
    return reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle);
  }
  return handle;
}

// GetString in each entry of a ';'-separated list until one answers other
// than EFI_INVALID_LANGUAGE; each try starts from the caller's size. With
// `answered`, that entry as a pool copy.
static EFI_STATUS TryLanguageList(EFI_HII_STRING_PROTOCOL *strings, const CHAR8 *languages, EFI_HII_HANDLE handle,
                                  EFI_STRING_ID id, CHAR16 *buffer, UINTN *size, CHAR8 **answered) {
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
      if (status != EFI_INVALID_LANGUAGE && answered != nullptr) {
        *answered = code;
        return status;
      }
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

EFI_STATUS GetStringTryLanguages(const CHAR8 *languages, EFI_HII_HANDLE handle, EFI_STRING_ID id, CHAR16 *buffer,
                                 UINTN *size) {
  if (languages == nullptr || size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_STRING_PROTOCOL *strings = HiiStringProtocol();
  if (strings == nullptr) {
    return EFI_NOT_FOUND;
  }
  return TryLanguageList(strings, languages, handle, id, buffer, size, nullptr);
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

// Reads string `id` as GetHiiStringForLanguage does, choosing the language
// once: the best match of the package's languages, else (on
// EFI_INVALID_LANGUAGE) the first of them that has the string. *answered
// gets a pool copy of the language that answered, for a second read. With
// `reuse` (the default language while string reuse is on) the best match
// of a package list is looked up once.
static EFI_STATUS ReadStringChoosingLanguage(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR8 *language,
                                             UINTN *size, CHAR16 *buffer, CHAR8 **answered, BOOLEAN reuse) {
  *answered = nullptr;
  EFI_HII_STRING_PROTOCOL *strings = HiiStringProtocol();
  if (strings == nullptr) {
    return EFI_NOT_FOUND;
  }
  const CHAR8 *kept = reuse ? ReusedLanguage(handle) : nullptr;
  CHAR8 *supported = nullptr;
  CHAR8 *best = nullptr;
  if (kept != nullptr) {
    best = AsciiStrDup(kept);
  } else {
    supported = GetSupportedLanguages(handle);
    if (supported == nullptr) {
      return EFI_NOT_FOUND;
    }
    const CHAR8 *platform = GetPlatformLanguage(FALSE);
    best = FindBestLanguage(supported, language != nullptr ? language : platform, platform, kEnglish, kEnglish,
                            supported, static_cast<const CHAR8 *>(nullptr));
    if (reuse) {
      KeepReusedLanguage(handle, best);
    }
  }
  if (best == nullptr) {
    FreePoolAndClear(&supported);
    return EFI_NOT_FOUND;
  }
  const UINTN given = *size;
  EFI_STATUS status = strings->GetString(strings, best, handle, id, buffer, size, nullptr);
  if (status == EFI_INVALID_LANGUAGE) {
    FreePoolAndClear(&best);
    if (supported == nullptr) {
      supported = GetSupportedLanguages(handle);
    }
    *size = given;
    status = supported != nullptr ? TryLanguageList(strings, supported, handle, id, buffer, size, &best)
                                  : EFI_NOT_FOUND;
  }
  FreePoolAndClear(&supported);
  *answered = best;
  return status;
}

// Most strings fit here, so that one GetString reads them.
constexpr UINTN kFirstReadChars = 128;

static CHAR16 *LoadHiiStringOnce(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16 *language);

CHAR16 *LoadHiiString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16 *language) {
  // While string reuse is on the default language's strings are kept, and
  // the protocols found for the first of them serve the others.
  const BOOLEAN reuse = language == nullptr && HiiStringReuseOn();
  CHAR16 *text = nullptr;
  if (reuse && TakeReusedString(ResolveHandle(handle), id, &text)) {
    return text;
  }
  text = LoadHiiStringOnce(handle, id, language);
  if (reuse) {
    KeepReusedString(ResolveHandle(handle), id, text);
  }
  return text;
}

static CHAR16 *LoadHiiStringOnce(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16 *language) {
  const BOOLEAN reuse = language == nullptr && HiiStringReuseOn();
  if (!(reuse && ReuseProtocolsLocated())) {
    if (EFI_ERROR(LocateHiiProtocols())) {
      return nullptr;
    }
    if (reuse) {
      MarkReuseProtocolsLocated();
    }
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
  CHAR16 first[kFirstReadChars];
  UINTN size = sizeof(first);
  CHAR8 *answered = nullptr;
  EFI_STATUS status = ReadStringChoosingLanguage(handle, id, code, &size, first, &answered, reuse);
  CHAR16 *text = nullptr;
  if (status == EFI_SUCCESS) {
    text = static_cast<CHAR16 *>(AllocZeroedPool(size + sizeof(CHAR16)));
    if (text != nullptr) {
      memcpy(text, first, size);
    }
  } else if (status == EFI_BUFFER_TOO_SMALL && answered != nullptr) {
    text = static_cast<CHAR16 *>(AllocZeroedPool(size + sizeof(CHAR16)));
    if (text != nullptr && EFI_ERROR(gHiiString->GetString(gHiiString, answered, handle, id, text, &size, nullptr))) {
      FreePoolAndClear(&text);
    }
  } else {
    // No language matched: the string as "en-US" has it, read directly.
    CHAR16 probe = 0;
    size = 0;
    (void)gHiiString->GetString(gHiiString, kEnglish, handle, id, &probe, &size, nullptr);
    if (size != 0) {
      text = static_cast<CHAR16 *>(AllocZeroedPool(size + sizeof(CHAR16)));
      if (text != nullptr && EFI_ERROR(GetHiiStringForLanguage(handle, id, kEnglish, &size, text))) {
        FreePoolAndClear(&text);
      }
    }
  }
  FreePoolAndClear(&answered);
  FreePoolAndClear(&owned);
  return text;
}
