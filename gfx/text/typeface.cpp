#include "typeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "font_host.h"
#include "image_decoder.h"

namespace gfx {
namespace {

uint32_t gNextTypefaceId = 1;

// Accepts a freshly opened face when it has scalable outlines (the glyph
// cache needs them for masks and paths) and picks its Unicode map.
bool AcceptFace(FT_Face face) {
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return false;
  // Fonts without a Unicode map keep the one FreeType chose.
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  return true;
}

}  // namespace

// Takes a freshly opened face; null (and the typeface released) when the
// face is not one the layer draws.
Typeface *Typeface::Adopt(FT_FaceRec_ *face) {
  FontHostFaceOpened();
  face_ = face;
  if (!AcceptFace(face)) {
    unref();
    return nullptr;
  }
  uniqueId_ = gNextTypefaceId++;
  return this;
}

// Opens face 0 of the font file; null when it is missing or unreadable.
Typeface *Typeface::CreateFromFile(const char *path) {
  if (path == nullptr) return nullptr;
  FT_Library library = FontHostLibrary();
  if (library == nullptr) return nullptr;
  Typeface *typeface = new Typeface();
  if (typeface == nullptr) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path, 0, &face) != 0) {
    typeface->unref();
    return nullptr;
  }
  return typeface->Adopt(face);
}

// Opens face 0 over bytes that stay valid while the typeface lives: keep
// holds a reference to their stream, owned is freed with the typeface.
Typeface *Typeface::CreateFromMemory(const uint8_t *data, size_t size, Stream *keep, uint8_t *owned) {
  Typeface *typeface = nullptr;
  FT_Library library = FontHostLibrary();
  if (library != nullptr && size <= 0x7FFFFFFF) typeface = new Typeface();
  if (typeface == nullptr) {
    RuntimeFree(owned);
    return nullptr;
  }
  if (keep != nullptr) keep->ref();
  typeface->stream_ = keep;
  typeface->ownedData_ = owned;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, data, FT_Long(size), 0, &face) != 0) {
    typeface->unref();
    return nullptr;
  }
  return typeface->Adopt(face);
}

// Uses a memory stream's bytes in place; reads any other stream whole from
// its start.
Typeface *Typeface::CreateFromStream(Stream *stream) {
  if (stream == nullptr) return nullptr;
  size_t length = stream->getLength();
  if (length == 0) return nullptr;
  const void *base = stream->getMemoryBase();
  if (base != nullptr) return CreateFromMemory(static_cast<const uint8_t *>(base), length, stream, nullptr);
  if (!stream->rewind()) return nullptr;
  uint8_t *copy = static_cast<uint8_t *>(RuntimeAllocZeroed(length));
  if (copy == nullptr) return nullptr;
  if (ReadFully(stream, copy, length) != length) {
    RuntimeFree(copy);
    return nullptr;
  }
  return CreateFromMemory(copy, length, nullptr, copy);
}

// Closes the face before the bytes under it go.
Typeface::~Typeface() {
  if (face_ != nullptr) {
    FT_Done_Face(face_);
    FontHostFaceClosed();
  }
  if (stream_ != nullptr) stream_->unref();
  RuntimeFree(ownedData_);
}

uint16_t Typeface::unitsPerEm() const { return face_ != nullptr ? face_->units_per_EM : 1; }

}  // namespace gfx
