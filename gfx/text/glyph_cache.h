// Glyph caches: one per (typeface, text size), each holding the glyphs it
// has been asked for by code point: the advance, FreeType's side-bearing
// deltas, an 8-bit coverage mask and, on request, the outline as a path.
//
// Hinting: glyphs are loaded with FreeType's auto-hinter in normal mode
// (FT_LOAD_TARGET_NORMAL | FT_LOAD_FORCE_AUTOHINT), so advances are whole
// pixels and lsb/rsb deltas carry the hinting shifts the kerning rule of the
// text layout corrects for. Outlines for paths are loaded unhinted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver_runtime.h"
#include "font_metrics.h"
#include "uefi/uefi_base.h"

namespace gfx {

class Path;
class Typeface;

struct Glyph {
  uint32_t codePoint;
  uint32_t glyphIndex;  // 0 for a code point the font lacks (its .notdef)
  int32_t advanceX;     // 16.16 fixed-point pixels
  int32_t lsbDelta;     // 26.6 left side-bearing change made by hinting
  int32_t rsbDelta;     // 26.6 right side-bearing change made by hinting
  // The mask's top-left pixel goes at (pen x + left, baseline y + top), y
  // down; top is negative for ink above the baseline.
  int32_t left;
  int32_t top;
  uint16_t width;
  uint16_t height;
  uint16_t rowBytes;
  bool imageReady;       // the mask below has been rendered (or is blank)
  const uint8_t *image;  // height rows of rowBytes coverage bytes; null when blank
};

class GlyphCache : public PoolAllocated {
 public:
  // Text sizes accepted, in pixels.
  static constexpr float kMinTextSize = 1.0f / 64;
  static constexpr float kMaxTextSize = 1024;

  // The cache for typeface at textSize pixels, found or created, with one
  // use taken; pair with Release. Null for a null typeface, a size outside
  // [kMinTextSize, kMaxTextSize] or not finite, or no memory.
  static GlyphCache *Acquire(Typeface *typeface, float textSize);
  // Gives back a use taken by Acquire; the cache stays for later reuse.
  static void Release(GlyphCache *cache);
  // Frees the glyphs of every cache, and the caches (with their typeface
  // references) that nobody is using.
  static void PurgeAll();

  // The glyph's advance and deltas (no mask); null when FreeType cannot
  // load it or memory runs out. Valid until purge or the cache is freed.
  const Glyph *getGlyphMetrics(uint32_t codePoint);
  // As getGlyphMetrics, with the coverage mask rendered.
  const Glyph *getGlyphImage(uint32_t codePoint);
  // Appends the glyph's unhinted outline to path in pixels, pen at the
  // origin, y down (a blank glyph appends nothing). EFI_INVALID_PARAMETER
  // for a null path, EFI_NOT_FOUND when the glyph cannot be loaded as an
  // outline, EFI_OUT_OF_RESOURCES when the path fails.
  EFI_STATUS getGlyphPath(uint32_t codePoint, Path *path);

  const FontMetrics &getFontMetrics() const { return metrics_; }
  Typeface *getTypeface() const { return typeface_; }
  float getTextSize() const { return textSize_; }
  // Frees every cached glyph and mask.
  void purge();

  ~GlyphCache();

 private:
  struct Entry;
  GlyphCache() = default;
  Entry *findOrLoad(uint32_t codePoint);
  bool activateSize();
  bool renderImage(Entry *entry);

  GlyphCache *next_ = nullptr;
  Typeface *typeface_ = nullptr;
  void *size_ = nullptr;  // FT_Size of this cache
  float textSize_ = 0;
  int32_t size26_6_ = 0;
  int32_t uses_ = 0;
  Entry *entries_ = nullptr;  // uthash table by code point
  // The entries met last, by code point modulo the table size: most text
  // repeats a few dozen letters, which then skip the hash.
  static constexpr uint32_t kRecentSlots = 128;
  Entry *recent_[kRecentSlots] = {};
  FontMetrics metrics_ = {};
};

}  // namespace gfx
