// The version line of the setup title: string 4 of every language formatted
// with the firmware's build information, or with the built-in version.
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "post_screen.h"
#include "setup_string_ids.h"

namespace {

// The version this program was built for, used when no build information
// can be read.
constexpr UINT64 kFallbackMajor = 2, kFallbackMinor = 0x17, kFallbackBuild = 0x1246, kFallbackYear = 0x2019;
// "M.mm.bbbb.yyyy": the last character read is at index 13.
constexpr UINTN kVersionTextLength = 14;

UINTN Length(const CHAR16 *text) {
  UINTN n = 0;
  while (text[n] != 0) n++;
  return n;
}

// Hexadecimal digits text[first..first+count-1]; FALSE on a non-digit.
BOOLEAN ParseHex(const CHAR8 *text, UINTN first, UINTN count, UINT64 *value) {
  *value = 0;
  for (UINTN i = first; i < first + count; i++) {
    const CHAR8 c = text[i];
    UINT64 digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<UINT64>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<UINT64>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<UINT64>(c - 'A' + 10);
    } else {
      return FALSE;
    }
    *value = *value * 16 + digit;
  }
  return TRUE;
}

}  // namespace

EFI_STATUS FormatVersionString(CHAR16 *string) {
  if (string == nullptr) return EFI_INVALID_PARAMETER;
  BUILD_INFORMATION_PROTOCOL *info = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(&BUILD_INFORMATION_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&info));
  if (EFI_ERROR(status)) return status;
  if (info == nullptr || info->GetItem == nullptr) return EFI_NOT_FOUND;
  CHAR8 *text = nullptr;
  UINTN size = 0;
  status = info->GetItem(BUILD_INFORMATION_VERSION_ITEM, &text, &size);
  if (EFI_ERROR(status)) return status;
  // The text is another driver's: every position read must lie inside it.
  UINT64 major = 0, minor = 0, build = 0, year = 0;
  if (text == nullptr || size < kVersionTextLength || !ParseHex(text, 0, 1, &major) ||
      !ParseHex(text, 2, 2, &minor) || !ParseHex(text, 5, 4, &build) || !ParseHex(text, 10, 4, &year)) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN limit = Length(string) + 1;
  CHAR16 *copy = static_cast<CHAR16 *>(AllocZeroedPool(limit * sizeof(CHAR16)));
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  FormatUnicodeString(copy, limit, string, major, minor, build, year);
  for (UINTN i = 0; i < limit; i++) string[i] = copy[i];
  FreePoolAndClear(&copy);
  return EFI_SUCCESS;
}

VOID UpdateVersionStringAllLanguages() {
  const UINT64 self = SETUP_HII_HANDLE_SELF;
  for (UINT64 i = 0; gLanguageTable != nullptr && i < gLanguageCount; i++) {
    const CHAR16 *language = gLanguageTable[i].UnicodeCode;
    CHAR16 *format = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(self), STR_VERSION_LINE, language);
    if (format == nullptr) continue;
    CHAR16 *line = DuplicateString(format);
    if (line != nullptr && EFI_ERROR(FormatVersionString(line))) {
      FormatUnicodeString(line, Length(format) + 1, format, kFallbackMajor, kFallbackMinor, kFallbackBuild,
                          kFallbackYear);
    }
    if (line != nullptr) (void)SetHiiStringInLanguage(self, STR_VERSION_LINE, language, line);
    FreePoolAndClear(&line);
    FreePoolAndClear(&format);
  }
}
