#include "font_host.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <cstring>

#include "driver_runtime.h"
#include "glyph_cache.h"

namespace gfx {
namespace {

// FreeType's allocator: a zeroed pool block.
void *PoolAlloc(FT_Memory, long size) {
  if (size <= 0) return nullptr;
  return RuntimeAllocZeroed(size_t(size));
}

// FreeType's free.
void PoolFree(FT_Memory, void *block) { RuntimeFree(block); }

// FreeType's realloc: the pool cannot grow a block, so copy into a new one.
// FreeType passes the old size, which is what makes this possible.
void *PoolRealloc(FT_Memory, long curSize, long newSize, void *block) {
  if (newSize <= 0) return nullptr;
  void *fresh = RuntimeAllocZeroed(size_t(newSize));
  if (fresh == nullptr) return nullptr;
  if (block != nullptr && curSize > 0) memcpy(fresh, block, size_t(curSize < newSize ? curSize : newSize));
  RuntimeFree(block);
  return fresh;
}

FT_MemoryRec_ gPoolMemory = {nullptr, PoolAlloc, PoolFree, PoolRealloc};
FT_Library gLibrary = nullptr;
int32_t gOpenFaces = 0;

}  // namespace

// Creates the library on first use: our memory, then the default modules.
FT_LibraryRec_ *FontHostLibrary() {
  if (gLibrary != nullptr) return gLibrary;
  FT_Library library = nullptr;
  if (FT_New_Library(&gPoolMemory, &library) != 0) return nullptr;
  FT_Add_Default_Modules(library);
  gLibrary = library;
  return gLibrary;
}

void FontHostFaceOpened() { ++gOpenFaces; }

void FontHostFaceClosed() {
  if (gOpenFaces > 0) --gOpenFaces;
}

// Drops the unused glyph caches (and their typeface references) first, so
// that only faces still held by callers keep the library alive.
void FontHostShutdown() {
  GlyphCache::PurgeAll();
  if (gLibrary == nullptr || gOpenFaces != 0) return;
  FT_Done_Library(gLibrary);
  gLibrary = nullptr;
}

}  // namespace gfx
