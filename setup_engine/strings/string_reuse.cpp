// String reuse while a screen is drawn in one go: a page reads the same
// prompts for its heights and for drawing, and nothing that runs between
// Begin and End can change a string or a package list's languages, so
// each string and each package list's answering language is read once.
#include "string_reuse.h"

#include <cstring>

#include "engine_utility.h"
#include "hii_strings.h"

namespace {

// An open-addressed table of (handle, id); a null text is a string that
// is not there.
struct REUSED_STRING {
  EFI_HII_HANDLE Handle;
  EFI_STRING_ID Id;
  BOOLEAN Used;
  CHAR16 *Text;
  UINTN Size;
};

struct REUSED_LANGUAGE {
  EFI_HII_HANDLE Handle;
  CHAR8 *Language;
};

constexpr UINTN kStringSlots = 256;
constexpr UINTN kLanguageSlots = 32;

struct REUSE_TABLES {
  REUSED_STRING Strings[kStringSlots];
  REUSED_LANGUAGE Languages[kLanguageSlots];
  UINTN LanguageCount;
  BOOLEAN Located;
};

REUSE_TABLES *gReuse;
UINTN gReuseDepth;

// The slot of (handle, id): the one holding it, else the free one where
// it would go; null when the table is full.
REUSED_STRING *StringSlot(EFI_HII_HANDLE handle, EFI_STRING_ID id) {
  const UINT64 key = reinterpret_cast<UINT64>(handle) * 0x9E3779B97F4A7C15ULL + id;
  for (UINTN probe = 0; probe < kStringSlots; probe++) {
    REUSED_STRING *slot = &gReuse->Strings[(key + probe) % kStringSlots];
    if (!slot->Used || (slot->Handle == handle && slot->Id == id)) {
      return slot;
    }
  }
  return nullptr;
}

}  // namespace

VOID BeginHiiStringReuse() {
  if (gReuseDepth++ == 0) {
    gReuse = static_cast<REUSE_TABLES *>(AllocZeroedPool(sizeof(REUSE_TABLES)));
  }
}

VOID EndHiiStringReuse() {
  if (gReuseDepth == 0 || --gReuseDepth != 0 || gReuse == nullptr) {
    return;
  }
  for (REUSED_STRING &slot : gReuse->Strings) {
    FreePoolAndClear(&slot.Text);
  }
  for (UINTN i = 0; i < gReuse->LanguageCount; i++) {
    FreePoolAndClear(&gReuse->Languages[i].Language);
  }
  FreePoolAndClear(&gReuse);
}

BOOLEAN HiiStringReuseOn() { return gReuse != nullptr; }

BOOLEAN ReuseProtocolsLocated() { return gReuse != nullptr && gReuse->Located; }

VOID MarkReuseProtocolsLocated() {
  if (gReuse != nullptr) {
    gReuse->Located = TRUE;
  }
}

BOOLEAN TakeReusedString(EFI_HII_HANDLE handle, EFI_STRING_ID id, CHAR16 **text) {
  *text = nullptr;
  REUSED_STRING *slot = gReuse != nullptr ? StringSlot(handle, id) : nullptr;
  if (slot == nullptr || !slot->Used) {
    return FALSE;
  }
  if (slot->Text != nullptr) {
    *text = static_cast<CHAR16 *>(AllocZeroedPool(slot->Size));
    if (*text == nullptr) {
      return FALSE;  // read it afresh
    }
    memcpy(*text, slot->Text, slot->Size);
  }
  return TRUE;
}

VOID KeepReusedString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16 *text) {
  REUSED_STRING *slot = gReuse != nullptr ? StringSlot(handle, id) : nullptr;
  if (slot == nullptr) {
    return;
  }
  const UINTN size = text != nullptr ? (StringLength(text) + 1) * sizeof(CHAR16) : 0;
  CHAR16 *kept = nullptr;
  if (text != nullptr) {
    kept = static_cast<CHAR16 *>(AllocZeroedPool(size));
    if (kept == nullptr) {
      return;  // not kept: the next request reads it again
    }
    memcpy(kept, text, size);
  }
  FreePoolAndClear(&slot->Text);
  *slot = REUSED_STRING{handle, id, TRUE, kept, size};
}

const CHAR8 *ReusedLanguage(EFI_HII_HANDLE handle) {
  for (UINTN i = 0; gReuse != nullptr && i < gReuse->LanguageCount; i++) {
    if (gReuse->Languages[i].Handle == handle) {
      return gReuse->Languages[i].Language;
    }
  }
  return nullptr;
}

VOID KeepReusedLanguage(EFI_HII_HANDLE handle, const CHAR8 *language) {
  if (gReuse == nullptr || language == nullptr || gReuse->LanguageCount == kLanguageSlots ||
      ReusedLanguage(handle) != nullptr) {
    return;
  }
  CHAR8 *copy = AsciiStrDup(language);
  if (copy == nullptr) {
    return;
  }
  gReuse->Languages[gReuse->LanguageCount++] = REUSED_LANGUAGE{handle, copy};
}
