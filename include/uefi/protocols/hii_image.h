// HII Image: images of package lists by id, and drawing them. Also the image
// package header and its block types, which the database parses.
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/hii/hii_package.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/hii_font.h"

// Declares the interface for storing, fetching and drawing bitmaps, plus the byte-exact records of
// an image package. NewImage assigns an id within a package list; GetImage, SetImage and
// DrawImageId use that id, while DrawImage takes pixels directly. Drawing goes to the same
// EFI_IMAGE_OUTPUT the font protocol uses, so text and images can be composed in one buffer.
inline constexpr EFI_GUID EFI_HII_IMAGE_PROTOCOL_GUID =
    EFI_GUID_INIT(0x31A6406A, 0x6BDF, 0x4E46, 0xB2, 0xA2, 0xEB, 0xAA, 0x89, 0xC4, 0x09, 0x20);

constexpr UINT32 EFI_IMAGE_TRANSPARENT = 0x00000001;

struct EFI_IMAGE_INPUT {
  // Either 0 or EFI_IMAGE_TRANSPARENT; it is consulted when drawing with the default flags.
  UINT32 Flags;
  UINT16 Width;
  UINT16 Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
};
static_assert(sizeof(EFI_IMAGE_INPUT) == 16, "EFI_IMAGE_INPUT layout");
static_assert(offsetof(EFI_IMAGE_INPUT, Bitmap) == 8, "EFI_IMAGE_INPUT layout");

typedef UINT32 EFI_HII_DRAW_FLAGS;
constexpr EFI_HII_DRAW_FLAGS EFI_HII_DRAW_FLAG_CLIP = 0x00000001;
// A mask over the two FORCE bits, not a mode of its own. Code reads the mode as Flags & 0x30: 0x10
// forces transparency, 0x20 forces opaque drawing, and 0 follows the image's own flag.
constexpr EFI_HII_DRAW_FLAGS EFI_HII_DRAW_FLAG_TRANSPARENT = 0x00000030;
constexpr EFI_HII_DRAW_FLAGS EFI_HII_DRAW_FLAG_DEFAULT = 0x00000000;
constexpr EFI_HII_DRAW_FLAGS EFI_HII_DRAW_FLAG_FORCE_TRANS = 0x00000010;
constexpr EFI_HII_DRAW_FLAGS EFI_HII_DRAW_FLAG_FORCE_OPAQUE = 0x00000020;

struct EFI_HII_IMAGE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_HII_NEW_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                              EFI_IMAGE_ID *ImageId, const EFI_IMAGE_INPUT *Image);
// Fills in the caller's structure, but its Bitmap points to pixels allocated by the call, which
// the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                              EFI_IMAGE_ID ImageId, EFI_IMAGE_INPUT *Image);
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                              EFI_IMAGE_ID ImageId, const EFI_IMAGE_INPUT *Image);
// As with the font calls, a null *Blt asks for a new output image, which then belongs to the
// caller.
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_DRAW_FLAGS Flags,
                                               const EFI_IMAGE_INPUT *Image, EFI_IMAGE_OUTPUT **Blt, UINTN BltX,
                                               UINTN BltY);
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE_ID)(const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_DRAW_FLAGS Flags,
                                                  EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                                                  EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY);

struct EFI_HII_IMAGE_PROTOCOL {
  EFI_HII_NEW_IMAGE NewImage;
  EFI_HII_GET_IMAGE GetImage;
  EFI_HII_SET_IMAGE SetImage;
  EFI_HII_DRAW_IMAGE DrawImage;
  EFI_HII_DRAW_IMAGE_ID DrawImageId;
};
static_assert(sizeof(EFI_HII_IMAGE_PROTOCOL) == 40, "EFI_HII_IMAGE_PROTOCOL layout");

// Image package: header, then image blocks from ImageInfoOffset and an
// optional palette block from PaletteInfoOffset (0 when there is none).
struct EFI_PACKED EFI_HII_IMAGE_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // Both offsets count from the start of this package header, not from the end of it.
  UINT32 ImageInfoOffset;
  UINT32 PaletteInfoOffset;
};
static_assert(sizeof(EFI_HII_IMAGE_PACKAGE_HDR) == 12, "EFI_HII_IMAGE_PACKAGE_HDR layout");

// Blue comes first, as in the screen pixel, but there is no fourth byte: four pixels take 12 bytes
// here and 16 in a blit buffer, so rows must be converted pixel by pixel.
struct EFI_PACKED EFI_HII_RGB_PIXEL {
  UINT8 b;
  UINT8 g;
  UINT8 r;
};
static_assert(sizeof(EFI_HII_RGB_PIXEL) == 3, "EFI_HII_RGB_PIXEL layout");

// Ends the block list. Blocks differ in length and carry no common size field, so a parser must
// understand each type to find the next block.
constexpr UINT8 EFI_HII_IIBT_END = 0x00;
constexpr UINT8 EFI_HII_IIBT_IMAGE_1BIT = 0x10;
// A TRANS type is the code of its opaque twin plus one, as with 0x12 and 0x13.
constexpr UINT8 EFI_HII_IIBT_IMAGE_1BIT_TRANS = 0x11;
constexpr UINT8 EFI_HII_IIBT_IMAGE_4BIT = 0x12;
constexpr UINT8 EFI_HII_IIBT_IMAGE_4BIT_TRANS = 0x13;
constexpr UINT8 EFI_HII_IIBT_IMAGE_8BIT = 0x14;
constexpr UINT8 EFI_HII_IIBT_IMAGE_8BIT_TRANS = 0x15;
constexpr UINT8 EFI_HII_IIBT_IMAGE_24BIT = 0x16;
constexpr UINT8 EFI_HII_IIBT_IMAGE_24BIT_TRANS = 0x17;
constexpr UINT8 EFI_HII_IIBT_IMAGE_JPEG = 0x18;
constexpr UINT8 EFI_HII_IIBT_IMAGE_PNG = 0x19;
// Takes an image id of its own but refers to an earlier image for the pixels.
constexpr UINT8 EFI_HII_IIBT_DUPLICATE = 0x20;
// Skip blocks hold no image and only advance the current id, by a 16-bit count here and an 8-bit
// count in SKIP1.
constexpr UINT8 EFI_HII_IIBT_SKIP2 = 0x21;
constexpr UINT8 EFI_HII_IIBT_SKIP1 = 0x22;
// The digit in the EXT names is the width in bytes of the block's length field.
constexpr UINT8 EFI_HII_IIBT_EXT1 = 0x30;
constexpr UINT8 EFI_HII_IIBT_EXT2 = 0x31;
constexpr UINT8 EFI_HII_IIBT_EXT4 = 0x32;
