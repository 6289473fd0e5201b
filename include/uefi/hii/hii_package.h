// HII package and package-list headers.
#pragma once

#include "uefi/uefi_base.h"

// The package header packs a 24-bit length and an 8-bit type in one word.
struct EFI_HII_PACKAGE_HEADER {
  UINT32 LengthAndType;
  // The length includes these 4 header bytes, so the body is Length() - 4; a word of 0x02000123
  // reads as length 0x123 and type 0x02, a forms package.
  UINT32 Length() const { return LengthAndType & 0x00FFFFFFu; }
  UINT8 Type() const { return static_cast<UINT8>(LengthAndType >> 24); }
  // Overwrites both fields together. A length above 0xFFFFFF loses its upper bits without notice,
  // but the mask keeps it from spilling into the type byte.
  void Set(UINT32 length, UINT8 type) { LengthAndType = (length & 0x00FFFFFFu) | (static_cast<UINT32>(type) << 24); }
};
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4, "EFI_HII_PACKAGE_HEADER layout");

struct EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  // Counts the entire list in bytes, including this 20-byte header and the closing end package.
  UINT32 PackageLength;
};
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20, "EFI_HII_PACKAGE_LIST_HEADER layout");

constexpr UINT8 EFI_HII_PACKAGE_TYPE_ALL = 0x00;
constexpr UINT8 EFI_HII_PACKAGE_TYPE_GUID = 0x01;
constexpr UINT8 EFI_HII_PACKAGE_FORMS = 0x02;
constexpr UINT8 EFI_HII_PACKAGE_STRINGS = 0x04;
constexpr UINT8 EFI_HII_PACKAGE_FONTS = 0x05;
constexpr UINT8 EFI_HII_PACKAGE_IMAGES = 0x06;
constexpr UINT8 EFI_HII_PACKAGE_SIMPLE_FONTS = 0x07;
constexpr UINT8 EFI_HII_PACKAGE_DEVICE_PATH = 0x08;
constexpr UINT8 EFI_HII_PACKAGE_KEYBOARD_LAYOUT = 0x09;
constexpr UINT8 EFI_HII_PACKAGE_ANIMATIONS = 0x0A;
// Closes a package list; the package is a bare 4-byte header.
constexpr UINT8 EFI_HII_PACKAGE_END = 0xDF;
constexpr UINT8 EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN = 0xE0;
constexpr UINT8 EFI_HII_PACKAGE_TYPE_SYSTEM_END = 0xFF;

typedef VOID *EFI_HII_HANDLE;
typedef UINT16 EFI_STRING_ID;
typedef UINT16 EFI_IMAGE_ID;
typedef UINT16 EFI_QUESTION_ID;
typedef UINT16 EFI_FORM_ID;
typedef UINT16 EFI_VARSTORE_ID;
typedef UINT16 EFI_DEFAULT_ID;
typedef CHAR16 *EFI_STRING;
