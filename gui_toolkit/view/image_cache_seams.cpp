// Stand-in for the image caches: files and platform images give no image
// (the holder's placeholder is null); a memory image becomes a bitmap of
// the given size holding the caller's ARGB pixels (transparent when the
// buffer is short), kept for the life of the driver.
#include "image_cache_seams.h"

#include <cstring>

#include "driver_runtime.h"

IMAGE_PLACEHOLDER *GetPlaceholderImage() {
  static IMAGE_PLACEHOLDER holder = {nullptr};
  return &holder;
}

gfx::Bitmap *LoadImageByName(IMAGE_PLACEHOLDER *holder, const CHAR8 *) { return holder->bitmap; }

gfx::Bitmap *LoadImageByGuidAndId(IMAGE_PLACEHOLDER *holder, const EFI_GUID *, UINTN, UINT16) { return holder->bitmap; }

gfx::Bitmap *LoadImageFromMemory(IMAGE_PLACEHOLDER *holder, const VOID *pixels, UINTN size, INT32 width, INT32 height,
                                 const UINT8 *) {
  if (pixels == nullptr || size == 0) return holder->bitmap;
  gfx::Bitmap *bitmap = new gfx::Bitmap();
  if (bitmap == nullptr) return holder->bitmap;
  if (EFI_ERROR(bitmap->allocPixels(width, height)) || bitmap->drawsNothing()) {
    delete bitmap;
    return holder->bitmap;
  }
  if (size >= bitmap->byteSize()) memcpy(bitmap->pixels(), pixels, bitmap->byteSize());
  return bitmap;
}
