// The HII string access the expression evaluator needs beyond
// form_seams.h: adding a new string in all languages of a package list, and
// finding Unicode Collation.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "ifr_expression_seams.h"
#include "uefi/protocols/hii_string.h"

// The HII String protocol, or null when the firmware has none.
static EFI_HII_STRING_PROTOCOL *LocateHiiString() {
  EFI_HII_STRING_PROTOCOL *strings = nullptr;
  if (gBS == nullptr ||
      EFI_ERROR(gBS->LocateProtocol(&EFI_HII_STRING_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&strings)))) {
    return nullptr;
  }
  return strings;
}

// The ';'-separated language list of a package list in a new pool buffer;
// null when it cannot be read or is empty.
static CHAR8 *PackageLanguages(EFI_HII_STRING_PROTOCOL *strings, EFI_HII_HANDLE handle) {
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
  if (EFI_ERROR(strings->GetLanguages(strings, handle, list, &size)) || list[0] == 0) {
    FreePoolAndClear(&list);
  }
  return list;
}

// Copies the language at *cursor (up to ';' or the end) into `code` (at most
// 63 characters) and moves the cursor past it. False at the end of the list.
static bool NextLanguage(const CHAR8 **cursor, CHAR8 code[64]) {
  const CHAR8 *at = *cursor;
  while (*at == ';') at++;
  if (*at == 0) return false;
  UINTN length = 0;
  while (at[length] != 0 && at[length] != ';') length++;
  UINTN copied = length < 63 ? length : 63;
  memcpy(code, at, copied);
  code[copied] = 0;
  *cursor = at + length;
  return true;
}

// Adds `text` under one new id in every language of the package list.
UINT64 NewHiiStringAllLanguages(UINT64 hiiHandle, const CHAR16 *text) {
  EFI_HII_STRING_PROTOCOL *strings = LocateHiiString();
  if (strings == nullptr || text == nullptr) {
    return 0xFFFF;
  }
  EFI_HII_HANDLE handle = reinterpret_cast<EFI_HII_HANDLE>(hiiHandle);
  CHAR8 *list = PackageLanguages(strings, handle);
  if (list == nullptr) {
    return 0xFFFF;
  }
  EFI_STRING_ID id = 0;
  const CHAR8 *cursor = list;
  CHAR8 code[64];
  while (NextLanguage(&cursor, code)) {
    if (id == 0) {
      if (EFI_ERROR(strings->NewString(strings, handle, &id, code, nullptr, text, nullptr))) {
        id = 0;
        break;
      }
    } else {
      strings->SetString(strings, handle, id, code, text, nullptr);
    }
  }
  FreePoolAndClear(&list);
  return id != 0 ? id : 0xFFFF;
}

// Sets string `id` to `text` in every language of the package list.
EFI_STATUS SetHiiStringAllLanguages(UINT64 hiiHandle, UINT16 id, const CHAR16 *text) {
  EFI_HII_STRING_PROTOCOL *strings = LocateHiiString();
  if (strings == nullptr || text == nullptr || id == 0) {
    return EFI_NOT_FOUND;
  }
  EFI_HII_HANDLE handle = reinterpret_cast<EFI_HII_HANDLE>(hiiHandle);
  CHAR8 *list = PackageLanguages(strings, handle);
  if (list == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS status = EFI_NOT_FOUND;
  const CHAR8 *cursor = list;
  CHAR8 code[64];
  while (NextLanguage(&cursor, code)) {
    status = strings->SetString(strings, handle, id, code, text, nullptr);
    if (EFI_ERROR(status)) {
      break;
    }
  }
  FreePoolAndClear(&list);
  return status;
}

// Unicode Collation 2, else Unicode Collation.
EFI_STATUS LocateUnicodeCollation(EFI_UNICODE_COLLATION_PROTOCOL **collation) {
  if (collation == nullptr || gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status =
      gBS->LocateProtocol(&EFI_UNICODE_COLLATION_PROTOCOL2_GUID, nullptr, reinterpret_cast<VOID **>(collation));
  if (EFI_ERROR(status)) {
    status = gBS->LocateProtocol(&EFI_UNICODE_COLLATION_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(collation));
  }
  return status;
}
