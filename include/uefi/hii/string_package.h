// HII string package: its header (with the RFC 4646 language text that ends
// it) and the string-information blocks that follow it.
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/hii/hii_package.h"

#pragma pack(push, 1)

// Followed by the ASCII language, NUL-terminated; HdrSize covers it.
struct EFI_HII_STRING_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // Larger than sizeof this struct, since the language text counts too: "en-US" with its NUL adds
  // 6 bytes, giving 46 + 6 = 52.
  UINT32 HdrSize;
  // Counted from the start of the package header; the first string block is found through this,
  // not by adding sizeof.
  UINT32 StringInfoOffset;
  // Starting window positions for decoding the SCSU strings; UCS-2 text does not need them.
  CHAR16 LanguageWindow[16];
  // Id of a string within this same package that holds the readable name of the language.
  EFI_STRING_ID LanguageName;
};
static_assert(sizeof(EFI_HII_STRING_PACKAGE_HDR) == 46, "EFI_HII_STRING_PACKAGE_HDR layout");
static_assert(offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageWindow) == 12, "EFI_HII_STRING_PACKAGE_HDR layout");

// Read this byte first, then choose the block struct by its value. Blocks store no id of their
// own: ids are implied by position, counting from 1, so a reader must walk the blocks in order and
// keep a running id.
struct EFI_HII_STRING_BLOCK {
  UINT8 BlockType;
};

// Block types.
constexpr UINT8 EFI_HII_SIBT_END = 0x00;
// From here to 0x17 the low bits combine: 1 adds a font id, 2 means several strings, 4 means
// UCS-2. So 0x17 = 0x10 + 4 + 2 + 1 is STRINGS_UCS2_FONT.
constexpr UINT8 EFI_HII_SIBT_STRING_SCSU = 0x10;
constexpr UINT8 EFI_HII_SIBT_STRING_SCSU_FONT = 0x11;
constexpr UINT8 EFI_HII_SIBT_STRINGS_SCSU = 0x12;
constexpr UINT8 EFI_HII_SIBT_STRINGS_SCSU_FONT = 0x13;
constexpr UINT8 EFI_HII_SIBT_STRING_UCS2 = 0x14;
constexpr UINT8 EFI_HII_SIBT_STRING_UCS2_FONT = 0x15;
constexpr UINT8 EFI_HII_SIBT_STRINGS_UCS2 = 0x16;
constexpr UINT8 EFI_HII_SIBT_STRINGS_UCS2_FONT = 0x17;
constexpr UINT8 EFI_HII_SIBT_DUPLICATE = 0x20;
// The numbering runs against the widths: 0x21 has the 16-bit count and 0x22 the 8-bit one.
constexpr UINT8 EFI_HII_SIBT_SKIP2 = 0x21;
constexpr UINT8 EFI_HII_SIBT_SKIP1 = 0x22;
constexpr UINT8 EFI_HII_SIBT_EXT1 = 0x30;
constexpr UINT8 EFI_HII_SIBT_EXT2 = 0x31;
constexpr UINT8 EFI_HII_SIBT_EXT4 = 0x32;
constexpr UINT8 EFI_HII_SIBT_FONT = 0x40;  // BlockType2 of an EXT2 block

// Text blocks: the strings follow the fixed part, each NUL-terminated
// (SCSU: bytes; UCS2: CHAR16 code units, not necessarily aligned).
struct EFI_HII_SIBT_STRING_SCSU_BLOCK {
  EFI_HII_STRING_BLOCK Header;
};
struct EFI_HII_SIBT_STRING_SCSU_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
};
struct EFI_HII_SIBT_STRINGS_SCSU_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  // Number of strings that follow, each taking the next id: a count of 3 at id 5 defines 5, 6 and
  // 7, and the walk goes on at 8.
  UINT16 StringCount;
};
static_assert(sizeof(EFI_HII_SIBT_STRINGS_SCSU_BLOCK) == 3, "EFI_HII_SIBT_STRINGS_SCSU_BLOCK layout");
struct EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  UINT16 StringCount;
};
static_assert(sizeof(EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK) == 4, "EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK layout");
// The text starts at offset 1, so "Hi" makes a block of 1 + 3 * 2 = 7 bytes and the next block may
// begin at an odd address.
struct EFI_HII_SIBT_STRING_UCS2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
};
struct EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
};
static_assert(sizeof(EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK) == 2, "EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK layout");
struct EFI_HII_SIBT_STRINGS_UCS2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT16 StringCount;
};
static_assert(sizeof(EFI_HII_SIBT_STRINGS_UCS2_BLOCK) == 3, "EFI_HII_SIBT_STRINGS_UCS2_BLOCK layout");
struct EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  // Refers to the FontId of a font block that comes earlier in the package.
  UINT8 FontIdentifier;
  UINT16 StringCount;
};
static_assert(sizeof(EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK) == 4, "EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK layout");

// Uses up one id, whose text is that of the string named by StringId.
struct EFI_HII_SIBT_DUPLICATE_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  EFI_STRING_ID StringId;
};
static_assert(sizeof(EFI_HII_SIBT_DUPLICATE_BLOCK) == 3, "EFI_HII_SIBT_DUPLICATE_BLOCK layout");

// Advances the running id by SkipCount without defining text: a count of 4 at id 10 leaves 10 to
// 13 empty and continues at 14.
struct EFI_HII_SIBT_SKIP1_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 SkipCount;
};
static_assert(sizeof(EFI_HII_SIBT_SKIP1_BLOCK) == 2, "EFI_HII_SIBT_SKIP1_BLOCK layout");

struct EFI_HII_SIBT_SKIP2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT16 SkipCount;
};
static_assert(sizeof(EFI_HII_SIBT_SKIP2_BLOCK) == 3, "EFI_HII_SIBT_SKIP2_BLOCK layout");

// Extended blocks carry their whole length (header included).
struct EFI_HII_SIBT_EXT1_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT8 Length;
};
static_assert(sizeof(EFI_HII_SIBT_EXT1_BLOCK) == 3, "EFI_HII_SIBT_EXT1_BLOCK layout");

struct EFI_HII_SIBT_EXT2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT16 Length;
};
static_assert(sizeof(EFI_HII_SIBT_EXT2_BLOCK) == 4, "EFI_HII_SIBT_EXT2_BLOCK layout");

struct EFI_HII_SIBT_EXT4_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT32 Length;
};
static_assert(sizeof(EFI_HII_SIBT_EXT4_BLOCK) == 6, "EFI_HII_SIBT_EXT4_BLOCK layout");

typedef UINT32 EFI_HII_FONT_STYLE;
// Zero, so it cannot be tested with a mask; the other styles are single bits that combine, bold
// italic being 0x3.
constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_NORMAL = 0x00000000;
constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_BOLD = 0x00000001;
constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_ITALIC = 0x00000002;
constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_EMBOSS = 0x00010000;
constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_OUTLINE = 0x00020000;
constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_SHADOW = 0x00040000;
constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_UNDERLINE = 0x00080000;
constexpr EFI_HII_FONT_STYLE EFI_HII_FONT_STYLE_DBL_UNDER = 0x00100000;

// Declares a font id used by later *_FONT blocks; the UCS-2 family name
// follows, NUL-terminated.
struct EFI_HII_SIBT_FONT_BLOCK {
  // Header.Length covers the 11 fixed bytes and the family name: a two-letter name with its NUL
  // gives 11 + 6 = 17.
  EFI_HII_SIBT_EXT2_BLOCK Header;
  UINT8 FontId;
  UINT16 FontSize;
  EFI_HII_FONT_STYLE FontStyle;
};
static_assert(sizeof(EFI_HII_SIBT_FONT_BLOCK) == 11, "EFI_HII_SIBT_FONT_BLOCK layout");

#pragma pack(pop)
