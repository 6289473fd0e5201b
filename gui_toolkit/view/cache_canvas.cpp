// Cache canvas records.
#include "cache_canvas.h"

CACHE_CANVAS *CreateCacheCanvas(INT32 width, INT32 height) {
  // The limits are checked before any allocation, so the byte counts below are computed from
  // positive, bounded sizes.
  if (width <= 0 || height <= 0 || width > gfx::Bitmap::kMaxDimension || height > gfx::Bitmap::kMaxDimension) {
    return nullptr;
  }
  CACHE_CANVAS *cache = new CACHE_CANVAS();
  if (cache == nullptr) return nullptr;
  cache->width = width;
  cache->height = height;
  // Rows are packed without padding: 100 by 50 pixels take 400 bytes a row and 20000 in all.
  size_t rowBytes = size_t(width) * 4;
  cache->pixels = RuntimeAllocZeroed(rowBytes * size_t(height));
  if (cache->pixels == nullptr || EFI_ERROR(cache->bitmap.installPixels(width, height, cache->pixels, rowBytes))) {
    ReleaseCacheCanvas(cache);
    return nullptr;
  }
  cache->canvas.setBitmap(&cache->bitmap);
  return cache;
}

VOID ReleaseCacheCanvas(CACHE_CANVAS *cache) {
  if (cache == nullptr) return;
  // Taken down in reverse order of creation, so that neither the canvas nor the bitmap still
  // refers to the pixels when they are freed.
  cache->canvas.setBitmap(nullptr);
  cache->bitmap.reset();
  RuntimeFree(cache->pixels);
  delete cache;
}
