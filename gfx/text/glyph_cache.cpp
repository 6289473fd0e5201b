#include "glyph_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H

#include <cmath>
#include <cstring>

#include "path.h"
#include "typeface.h"

namespace {
bool gHashAddFailed = false;
}  // namespace

#include "pool_uthash.h"

namespace gfx {

struct GlyphCache::Entry {
  Glyph glyph;
  uint8_t *image;
  UT_hash_handle hh;
};

namespace {

// Hinted loads: the auto-hinter gives whole-pixel advances and the deltas.
constexpr FT_Int32 kHintedLoad = FT_LOAD_TARGET_NORMAL | FT_LOAD_FORCE_AUTOHINT | FT_LOAD_NO_BITMAP;
// Outlines for paths keep the design shape.
constexpr FT_Int32 kOutlineLoad = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

GlyphCache *gCaches = nullptr;

// 16.16 from 26.6, saturating (advances of huge sizes stay in range).
int32_t Fixed16FromPos(FT_Pos value) {
  int64_t wide = int64_t(value) * 1024;
  if (wide > INT32_MAX) return INT32_MAX;
  if (wide < INT32_MIN) return INT32_MIN;
  return int32_t(wide);
}

// Outline walk into a Path: 26.6 pixels, y up, become float pixels, y down.
struct PathSink {
  Path *path;
  bool open;
};

float X(const FT_Vector *v) { return float(v->x) / 64.0f; }
float Y(const FT_Vector *v) { return -float(v->y) / 64.0f; }

int SinkMove(const FT_Vector *to, void *user) {
  PathSink *sink = static_cast<PathSink *>(user);
  if (sink->open) sink->path->close();
  sink->path->moveTo(X(to), Y(to));
  sink->open = true;
  return 0;
}

int SinkLine(const FT_Vector *to, void *user) {
  static_cast<PathSink *>(user)->path->lineTo(X(to), Y(to));
  return 0;
}

int SinkConic(const FT_Vector *control, const FT_Vector *to, void *user) {
  static_cast<PathSink *>(user)->path->quadTo(X(control), Y(control), X(to), Y(to));
  return 0;
}

int SinkCubic(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user) {
  static_cast<PathSink *>(user)->path->cubicTo(X(c1), Y(c1), X(c2), Y(c2), X(to), Y(to));
  return 0;
}

const FT_Outline_Funcs kSinkFuncs = {SinkMove, SinkLine, SinkConic, SinkCubic, 0, 0};

}  // namespace

// Finds the cache of (typeface, size) or makes one with its own FT_Size, and
// takes a use of it.
GlyphCache *GlyphCache::Acquire(Typeface *typeface, float textSize) {
  if (typeface == nullptr || typeface->face() == nullptr) return nullptr;
  if (!std::isfinite(textSize) || textSize < kMinTextSize || textSize > kMaxTextSize) return nullptr;
  int32_t size26_6 = int32_t(lroundf(textSize * 64));
  for (GlyphCache *cache = gCaches; cache != nullptr; cache = cache->next_) {
    if (cache->typeface_ == typeface && cache->size26_6_ == size26_6) {
      ++cache->uses_;
      return cache;
    }
  }
  GlyphCache *cache = new GlyphCache();
  if (cache == nullptr) return nullptr;
  FT_Face face = typeface->face();
  FT_Size size = nullptr;
  if (FT_New_Size(face, &size) != 0) {
    delete cache;
    return nullptr;
  }
  typeface->ref();
  cache->typeface_ = typeface;
  cache->size_ = size;
  cache->textSize_ = float(size26_6) / 64.0f;
  cache->size26_6_ = size26_6;
  if (!cache->activateSize() || FT_Set_Char_Size(face, 0, size26_6, 72, 72) != 0 ||
      EFI_ERROR(GetFontMetrics(typeface, cache->textSize_, &cache->metrics_))) {
    delete cache;
    return nullptr;
  }
  cache->uses_ = 1;
  cache->next_ = gCaches;
  gCaches = cache;
  return cache;
}

void GlyphCache::Release(GlyphCache *cache) {
  if (cache != nullptr && cache->uses_ > 0) --cache->uses_;
}

// Caches in use keep their entry in the list but lose their glyphs.
void GlyphCache::PurgeAll() {
  GlyphCache **link = &gCaches;
  while (*link != nullptr) {
    GlyphCache *cache = *link;
    cache->purge();
    if (cache->uses_ == 0) {
      *link = cache->next_;
      delete cache;
    } else {
      link = &cache->next_;
    }
  }
}

// Frees the glyphs, then the size, then the typeface the size belongs to.
GlyphCache::~GlyphCache() {
  purge();
  if (size_ != nullptr) FT_Done_Size(static_cast<FT_Size>(size_));
  if (typeface_ != nullptr) typeface_->unref();
}

// Makes this cache's size the face's current one (caches share the face).
bool GlyphCache::activateSize() { return FT_Activate_Size(static_cast<FT_Size>(size_)) == 0; }

void GlyphCache::purge() {
  Entry *entry = nullptr;
  Entry *tmp = nullptr;
  HASH_ITER(hh, entries_, entry, tmp) {
    HASH_DEL(entries_, entry);
    RuntimeFree(entry->image);
    RuntimeFree(entry);
  }
  entries_ = nullptr;
  memset(recent_, 0, sizeof(recent_));
}

// Looks the code point up (the recent table first, then the hash),
// loading its hinted metrics on a miss.
GlyphCache::Entry *GlyphCache::findOrLoad(uint32_t codePoint) {
  Entry *&recent = recent_[codePoint % kRecentSlots];
  if (recent != nullptr && recent->glyph.codePoint == codePoint) return recent;
  Entry *entry = nullptr;
  HASH_FIND(hh, entries_, &codePoint, sizeof(codePoint), entry);
  if (entry != nullptr) {
    recent = entry;
    return entry;
  }
  FT_Face face = typeface_->face();
  FT_UInt index = FT_Get_Char_Index(face, codePoint);
  if (!activateSize() || FT_Load_Glyph(face, index, kHintedLoad) != 0) return nullptr;
  entry = static_cast<Entry *>(RuntimeAllocZeroed(sizeof(Entry)));
  if (entry == nullptr) return nullptr;
  FT_GlyphSlot slot = face->glyph;
  entry->glyph.codePoint = codePoint;
  entry->glyph.glyphIndex = index;
  entry->glyph.advanceX = Fixed16FromPos(slot->advance.x);
  entry->glyph.lsbDelta = int32_t(slot->lsb_delta);
  entry->glyph.rsbDelta = int32_t(slot->rsb_delta);
  gHashAddFailed = false;
  HASH_ADD(hh, entries_, glyph.codePoint, sizeof(uint32_t), entry);
  if (gHashAddFailed) {
    RuntimeFree(entry);
    return nullptr;
  }
  recent = entry;
  return entry;
}

const Glyph *GlyphCache::getGlyphMetrics(uint32_t codePoint) {
  Entry *entry = findOrLoad(codePoint);
  return entry != nullptr ? &entry->glyph : nullptr;
}

const Glyph *GlyphCache::getGlyphImage(uint32_t codePoint) {
  Entry *entry = findOrLoad(codePoint);
  if (entry == nullptr) return nullptr;
  if (!entry->glyph.imageReady && !renderImage(entry)) return nullptr;
  return &entry->glyph;
}

// Renders the hinted glyph to 8-bit coverage and keeps a tight copy; a
// glyph without ink (a space) gets no mask.
bool GlyphCache::renderImage(Entry *entry) {
  FT_Face face = typeface_->face();
  if (!activateSize() || FT_Load_Glyph(face, entry->glyph.glyphIndex, kHintedLoad) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap &bitmap = slot->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width > 0xFFFF || bitmap.rows > 0xFFFF) return false;
  Glyph &glyph = entry->glyph;
  glyph.left = slot->bitmap_left;
  glyph.top = -slot->bitmap_top;
  glyph.width = uint16_t(bitmap.width);
  glyph.height = uint16_t(bitmap.rows);
  glyph.rowBytes = uint16_t(bitmap.width);
  if (bitmap.width != 0 && bitmap.rows != 0 && bitmap.buffer != nullptr) {
    uint8_t *image = static_cast<uint8_t *>(RuntimeAllocZeroed(size_t(bitmap.width) * bitmap.rows));
    if (image == nullptr) return false;
    // A negative pitch means the rows are stored bottom-up.
    int pitch = bitmap.pitch;
    const uint8_t *row = pitch >= 0 ? bitmap.buffer : bitmap.buffer + size_t(-pitch) * (bitmap.rows - 1);
    for (unsigned y = 0; y < bitmap.rows; ++y, row += pitch) memcpy(image + size_t(y) * bitmap.width, row, bitmap.width);
    entry->image = image;
    glyph.image = image;
  }
  glyph.imageReady = true;
  return true;
}

// Loads the unhinted outline at this size and walks it into the path.
EFI_STATUS GlyphCache::getGlyphPath(uint32_t codePoint, Path *path) {
  if (path == nullptr) return EFI_INVALID_PARAMETER;
  FT_Face face = typeface_->face();
  FT_UInt index = FT_Get_Char_Index(face, codePoint);
  if (!activateSize() || FT_Load_Glyph(face, index, kOutlineLoad) != 0) return EFI_NOT_FOUND;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return EFI_NOT_FOUND;
  if (slot->outline.flags & FT_OUTLINE_EVEN_ODD_FILL) path->setFillType(Path::kEvenOdd);
  PathSink sink = {path, false};
  if (FT_Outline_Decompose(&slot->outline, &kSinkFuncs, &sink) != 0) return EFI_NOT_FOUND;
  if (sink.open) path->close();
  return path->failed() ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

}  // namespace gfx
