// Images of the GUI: files by name, firmware-volume files by GUID, the
// platform's images by package GUID and id, and caller's pixel buffers,
// each decoded once into a 32-bit ARGB bitmap kept in one of three caches.
// A load that fails gives the placeholder bitmap and caches nothing.
#pragma once

#include "bitmap.h"
#include "image_decoder.h"
#include "stream.h"
#include "uefi/uefi.h"

// The placeholder's holder: made on first use, lives with the driver.
struct IMAGE_PLACEHOLDER {
  gfx::Bitmap *Bitmap;  // never null
  EFI_STATUS Status;    // how decoding the placeholder file went
};

// Name of the placeholder image file.
inline constexpr const CHAR8 *kPlaceholderImageName = "file://invalid.png";
// Longest image name, terminator included, the name cache keeps.
constexpr UINTN IMAGE_NAME_MAX = 256;

// The holder; its bitmap is the decoded placeholder file or, when that file
// cannot be decoded, a small drawn stand-in (Status then tells why).
IMAGE_PLACEHOLDER *GetPlaceholderImage();

// The loaders never fail towards their callers: the result is a cached
// bitmap or the placeholder's. A null holder means GetPlaceholderImage().
gfx::Bitmap *LoadImageByName(IMAGE_PLACEHOLDER *holder, const CHAR8 *name);
// Id 0: the raw section of the firmware-volume file named by the GUID;
// otherwise the platform's image of that package and id. `unused` is not
// consulted.
gfx::Bitmap *LoadImageByGuidAndId(IMAGE_PLACEHOLDER *holder, const EFI_GUID *package, UINTN unused, UINT16 id);
// A bitmap of width x height from ARGB pixels (rows of width x 4 bytes),
// cached under the 16-byte key; a later image under the same key replaces
// it. The bitmap it replaced stays valid until the key is replaced again.
gfx::Bitmap *LoadImageFromMemory(IMAGE_PLACEHOLDER *holder, const VOID *pixels, UINTN size, INT32 width,
                                 INT32 height, const EFI_GUID *key);

// New bitmaps, not cached; null on failure.
gfx::Bitmap *DecodeImageFile(IMAGE_PLACEHOLDER *holder, const CHAR8 *name);
gfx::Bitmap *DecodeImageFromFv(IMAGE_PLACEHOLDER *holder, const EFI_GUID *file);
gfx::Bitmap *DecodeImageFromPlatform(IMAGE_PLACEHOLDER *holder, const EFI_GUID *package, UINT16 id);
// Decodes a byte stream with the decoder CreateImageDecoder picks; null on failure.
gfx::Bitmap *DecodeImageStream(gfx::Stream *stream);

// The decoder for a stream: a registered factory's, else the JPEG decoder
// for FF D8 FF, else PNG, else BMP (a stream that is no image then fails in
// the decode). Null only when memory runs out. The caller deletes it.
gfx::ImageDecoder *CreateImageDecoder(gfx::Stream *stream);

// Frees every cached bitmap and the placeholder (at driver unload).
VOID ReleaseImageCaches();
// Entries of the three caches (name, id, key), for diagnostics and tests.
VOID GetImageCacheCounts(UINTN *byName, UINTN *byId, UINTN *byKey);
