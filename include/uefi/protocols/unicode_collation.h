// Unicode Collation protocols: case-insensitive compare and wild-card match,
// case mapping and FAT 8.3 character conversion. Protocol 1 names its language
// "eng" (ISO 639-2), protocol 2 "en" (RFC 4646); the member table is the same.
#pragma once

#include "uefi/uefi_base.h"

// Declares the call table for language-aware string work on zero-terminated CHAR16 text. Both
// GUIDs lead to the same table type, so a caller can use either once located, but must read
// SupportedLanguages in the code format of the GUID it asked for.
inline constexpr EFI_GUID EFI_UNICODE_COLLATION_PROTOCOL_GUID =
    EFI_GUID_INIT(0x1D85CD7F, 0xF43D, 0x11D2, 0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D);
inline constexpr EFI_GUID EFI_UNICODE_COLLATION_PROTOCOL2_GUID =
    EFI_GUID_INIT(0xA4C751FC, 0x23AE, 0x4C3E, 0x92, 0xE9, 0x49, 0x64, 0xCF, 0x63, 0xF3, 0x49);

struct EFI_UNICODE_COLLATION_PROTOCOL;

typedef INTN(EFIAPI *EFI_UNICODE_COLLATION_STRICOLL)(EFI_UNICODE_COLLATION_PROTOCOL *This, const CHAR16 *s1,
                                                     const CHAR16 *s2);
typedef BOOLEAN(EFIAPI *EFI_UNICODE_COLLATION_METAIMATCH)(EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                          const CHAR16 *String, const CHAR16 *Pattern);
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_STRLWR)(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str);
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_STRUPR)(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str);
// FatSize counts bytes of Fat, so String needs room for FatSize + 1 characters: 12 for an 11-byte
// 8.3 name.
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_FATTOSTR)(EFI_UNICODE_COLLATION_PROTOCOL *This, UINTN FatSize,
                                                     const CHAR8 *Fat, CHAR16 *String);
// The result reads the other way round from most calls: TRUE means that at least one character
// could not be converted and was replaced by an underscore.
typedef BOOLEAN(EFIAPI *EFI_UNICODE_COLLATION_STRTOFAT)(EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                        const CHAR16 *String, UINTN FatSize, CHAR8 *Fat);

struct EFI_UNICODE_COLLATION_PROTOCOL {
  EFI_UNICODE_COLLATION_STRICOLL StriColl;
  EFI_UNICODE_COLLATION_METAIMATCH MetaiMatch;
  EFI_UNICODE_COLLATION_STRLWR StrLwr;
  EFI_UNICODE_COLLATION_STRUPR StrUpr;
  EFI_UNICODE_COLLATION_FATTOSTR FatToStr;
  EFI_UNICODE_COLLATION_STRTOFAT StrToFat;
  const CHAR8 *SupportedLanguages;
};
// Six function pointers and the language pointer: 7 * 8 = 56.
static_assert(sizeof(EFI_UNICODE_COLLATION_PROTOCOL) == 56, "EFI_UNICODE_COLLATION_PROTOCOL layout");
