// A typeface: one face of a TrueType (or other FreeType-readable) font,
// loaded from a file path or from a stream. Typefaces are reference counted;
// glyph caches made for a typeface take their own reference.
#pragma once

#include <cstdint>

#include "driver_runtime.h"
#include "paint.h"
#include "stream.h"

struct FT_FaceRec_;

namespace gfx {

class Typeface : public RefCounted {
 public:
  // Loads face 0 of the font file at path; null when the file is missing or
  // is no font FreeType can read.
  static Typeface *CreateFromFile(const char *path);
  // Loads face 0 from the stream's bytes. A memory stream's bytes are used
  // in place (the typeface keeps a reference to the stream); any other
  // stream is read whole into a pool copy. Null on a damaged font, a failed
  // read or no memory.
  static Typeface *CreateFromStream(Stream *stream);

  // A number no other live typeface has; glyph caches key on it.
  uint32_t uniqueId() const { return uniqueId_; }
  // The FreeType face, for the font code of this layer.
  FT_FaceRec_ *face() const { return face_; }
  // Font units per em (1 for fonts without scalable outlines).
  uint16_t unitsPerEm() const;

 protected:
  ~Typeface() override;

 private:
  Typeface() = default;
  static Typeface *CreateFromMemory(const uint8_t *data, size_t size, Stream *keep, uint8_t *owned);
  Typeface *Adopt(FT_FaceRec_ *face);

  FT_FaceRec_ *face_ = nullptr;
  Stream *stream_ = nullptr;   // keeps borrowed bytes alive
  uint8_t *ownedData_ = nullptr;
  uint32_t uniqueId_ = 0;
};

}  // namespace gfx
