// HII Font: glyphs and rendering of strings into images or onto the screen.
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/hii/hii_package.h"
// EFI_HII_FONT_STYLE and its bits are shared with the font blocks of string packages.
#include "uefi/hii/string_package.h"
#include "uefi/protocols/graphics_output.h"

// Declares the interface that turns text into pixels. A caller describes font and colours in an
// EFI_FONT_DISPLAY_INFO, whose mask says which fields count, and passes an EFI_IMAGE_OUTPUT as the
// target. StringToImage and StringIdToImage differ only in where the text comes from; both can
// report the rows and columns they laid out. GetFontInfo resolves or enumerates fonts, and
// GetGlyph yields a single character.
inline constexpr EFI_GUID EFI_HII_FONT_PROTOCOL_GUID =
    EFI_GUID_INIT(0xE9CA4775, 0x8657, 0x47FC, 0x97, 0xE7, 0x7E, 0xD6, 0x5A, 0x08, 0x43, 0x24);

// An opaque position in the font enumeration; callers pass it back to GetFontInfo and do not look
// behind it.
typedef VOID *EFI_FONT_HANDLE;

// FontName is a null-terminated name that runs past the record.
struct EFI_FONT_INFO {
  EFI_HII_FONT_STYLE FontStyle;
  UINT16 FontSize;
  // Declared with one element, so sizeof counts only the first character. A record for the name
  // "ABC" needs 6 + 4 * 2 = 14 bytes including the terminator, and copying by sizeof would cut the
  // name off.
  CHAR16 FontName[1];
};
static_assert(sizeof(EFI_FONT_INFO) == 8, "EFI_FONT_INFO layout");
static_assert(offsetof(EFI_FONT_INFO, FontName) == 6, "EFI_FONT_INFO layout");

typedef UINT32 EFI_FONT_INFO_MASK;
// The SYS bits take the system default in place of the matching field, the RESIZE and RESTYLE bits
// permit adapting a font that does not fit exactly, and the ANY bits drop a field from the match.
// SYS and ANY for the same field contradict each other.
constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_SYS_FONT = 0x00000001;
constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_SYS_SIZE = 0x00000002;
constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_SYS_STYLE = 0x00000004;
constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_SYS_FORE_COLOR = 0x00000010;
constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_SYS_BACK_COLOR = 0x00000020;
constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_RESIZE = 0x00001000;
constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_RESTYLE = 0x00002000;
constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_ANY_FONT = 0x00010000;
constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_ANY_SIZE = 0x00020000;
constexpr EFI_FONT_INFO_MASK EFI_FONT_INFO_ANY_STYLE = 0x00040000;

struct EFI_FONT_DISPLAY_INFO {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL ForegroundColor;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL BackgroundColor;
  EFI_FONT_INFO_MASK FontInfoMask;
  // Has to stay the last member, because the font name continues past the end of the structure.
  // The name itself starts at byte 12 + 6 = 18.
  EFI_FONT_INFO FontInfo;
};
static_assert(sizeof(EFI_FONT_DISPLAY_INFO) == 20, "EFI_FONT_DISPLAY_INFO layout");
static_assert(offsetof(EFI_FONT_DISPLAY_INFO, FontInfo) == 12, "EFI_FONT_DISPLAY_INFO layout");

// An image in memory, or the screen itself with EFI_HII_DIRECT_TO_SCREEN.
struct EFI_IMAGE_OUTPUT {
  UINT16 Width;
  UINT16 Height;
  // The union holds no tag: the draw flags passed along with the structure decide which pointer is
  // valid, so flag and member must be set together.
  union {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
    EFI_GRAPHICS_OUTPUT_PROTOCOL *Screen;
  } Image;
};
static_assert(sizeof(EFI_IMAGE_OUTPUT) == 16, "EFI_IMAGE_OUTPUT layout");
// Two 16-bit sizes fill 4 bytes and the pointer needs 8-byte alignment, so 4 bytes of padding
// precede it.
static_assert(offsetof(EFI_IMAGE_OUTPUT, Image) == 8, "EFI_IMAGE_OUTPUT layout");

// One entry per laid-out line. The two indexes count characters in the string; the remaining
// fields are pixels.
struct EFI_HII_ROW_INFO {
  UINTN StartIndex;
  UINTN EndIndex;
  UINTN LineHeight;
  UINTN LineWidth;
  UINTN BaselineOffset;
};
static_assert(sizeof(EFI_HII_ROW_INFO) == 40, "EFI_HII_ROW_INFO layout");

typedef UINT32 EFI_HII_OUT_FLAGS;
// Bits to be combined. The two CLEAN flags refine clipping and need EFI_HII_OUT_FLAG_CLIP as well,
// so dropping partly visible characters at the right edge takes 0x00000001 | 0x00000008 =
// 0x00000009.
constexpr EFI_HII_OUT_FLAGS EFI_HII_OUT_FLAG_CLIP = 0x00000001;
constexpr EFI_HII_OUT_FLAGS EFI_HII_OUT_FLAG_WRAP = 0x00000002;
constexpr EFI_HII_OUT_FLAGS EFI_HII_OUT_FLAG_CLIP_CLEAN_Y = 0x00000004;
constexpr EFI_HII_OUT_FLAGS EFI_HII_OUT_FLAG_CLIP_CLEAN_X = 0x00000008;
constexpr EFI_HII_OUT_FLAGS EFI_HII_OUT_FLAG_TRANSPARENT = 0x00000010;
constexpr EFI_HII_OUT_FLAGS EFI_HII_IGNORE_IF_NO_GLYPH = 0x00000020;
constexpr EFI_HII_OUT_FLAGS EFI_HII_IGNORE_LINE_BREAK = 0x00000040;
// Shared with the image protocol's draw flags.
constexpr UINT32 EFI_HII_DIRECT_TO_SCREEN = 0x00000080;

struct EFI_HII_FONT_PROTOCOL;

// Blt is a double pointer because *Blt may be null on entry; the image is then allocated for the
// caller, who frees it. RowInfoArray is likewise allocated by the call and freed by the caller.
typedef EFI_STATUS(EFIAPI *EFI_HII_STRING_TO_IMAGE)(const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags,
                                                    const CHAR16 *String, const EFI_FONT_DISPLAY_INFO *StringInfo,
                                                    EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY,
                                                    EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize,
                                                    UINTN *ColumnInfoArray);
typedef EFI_STATUS(EFIAPI *EFI_HII_STRING_ID_TO_IMAGE)(const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags,
                                                       EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
                                                       const CHAR8 *Language,
                                                       const EFI_FONT_DISPLAY_INFO *StringInfo,
                                                       EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY,
                                                       EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize,
                                                       UINTN *ColumnInfoArray);
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_GLYPH)(const EFI_HII_FONT_PROTOCOL *This, CHAR16 Char,
                                              const EFI_FONT_DISPLAY_INFO *StringInfo, EFI_IMAGE_OUTPUT **Blt,
                                              UINTN *Baseline);
// Enumerates when called repeatedly: a null handle value starts at the first font, and each call
// advances it for the next.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_FONT_INFO)(const EFI_HII_FONT_PROTOCOL *This, EFI_FONT_HANDLE *FontHandle,
                                                  const EFI_FONT_DISPLAY_INFO *StringInfoIn,
                                                  EFI_FONT_DISPLAY_INFO **StringInfoOut, const CHAR16 *String);

struct EFI_HII_FONT_PROTOCOL {
  EFI_HII_STRING_TO_IMAGE StringToImage;
  EFI_HII_STRING_ID_TO_IMAGE StringIdToImage;
  EFI_HII_GET_GLYPH GetGlyph;
  EFI_HII_GET_FONT_INFO GetFontInfo;
};
static_assert(sizeof(EFI_HII_FONT_PROTOCOL) == 32, "EFI_HII_FONT_PROTOCOL layout");
