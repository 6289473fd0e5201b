/* FreeType's system interface in the firmware target: memory from our C
 * runtime's pool, and no file streams (faces come from memory, through
 * FT_New_Memory_Face). */
#include <ft2build.h>
#include <freetype/internal/ftdebug.h>
#include <freetype/internal/ftstream.h>
#include <freetype/ftsystem.h>
#include <freetype/fterrors.h>

#include <stdlib.h>
#include <string.h>

static void *PoolAlloc(FT_Memory memory, long size) {
  (void)memory;
  return size > 0 ? calloc(1, (size_t)size) : NULL;
}

static void PoolFree(FT_Memory memory, void *block) {
  (void)memory;
  free(block);
}

/* The pool cannot grow a block: a new one, the old bytes copied. */
static void *PoolRealloc(FT_Memory memory, long oldSize, long newSize, void *block) {
  (void)memory;
  if (newSize <= 0) return NULL;
  void *fresh = calloc(1, (size_t)newSize);
  if (fresh != NULL && block != NULL && oldSize > 0) memcpy(fresh, block, (size_t)(oldSize < newSize ? oldSize : newSize));
  if (fresh != NULL) free(block);
  return fresh;
}

FT_BASE_DEF(FT_Error) FT_Stream_Open(FT_Stream stream, const char *path) {
  (void)path;
  if (stream != NULL) stream->base = NULL;
  return FT_THROW(Cannot_Open_Resource);
}

FT_BASE_DEF(FT_Memory) FT_New_Memory(void) {
  FT_Memory memory = (FT_Memory)calloc(1, sizeof(*memory));
  if (memory != NULL) {
    memory->alloc = PoolAlloc;
    memory->free = PoolFree;
    memory->realloc = PoolRealloc;
  }
  return memory;
}

FT_BASE_DEF(void) FT_Done_Memory(FT_Memory memory) { free(memory); }
