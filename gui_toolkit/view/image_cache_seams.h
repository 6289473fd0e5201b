// The image loaders the view calls, standing in for the image caches that
// are not part of this build yet (see image_cache_seams.cpp).
#pragma once

#include "bitmap.h"
#include "uefi/uefi.h"

// The one-word holder of the placeholder image.
struct IMAGE_PLACEHOLDER {
  gfx::Bitmap *bitmap;
};

IMAGE_PLACEHOLDER *GetPlaceholderImage();
gfx::Bitmap *LoadImageByName(IMAGE_PLACEHOLDER *holder, const CHAR8 *name);
gfx::Bitmap *LoadImageByGuidAndId(IMAGE_PLACEHOLDER *holder, const EFI_GUID *package, UINTN unused, UINT16 imageId);
gfx::Bitmap *LoadImageFromMemory(IMAGE_PLACEHOLDER *holder, const VOID *pixels, UINTN size, INT32 width, INT32 height,
                                 const UINT8 *key);
