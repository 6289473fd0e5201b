// The one FreeType library of the driver, with its memory taken from the
// boot-services pool.
#pragma once

struct FT_LibraryRec_;

namespace gfx {

// The library, created with the default modules on first use; null when
// FreeType cannot start (no memory).
FT_LibraryRec_ *FontHostLibrary();
// Counts faces opened through FontHostLibrary so that FontHostShutdown knows
// when the library is idle.
void FontHostFaceOpened();
void FontHostFaceClosed();
// Purges the glyph caches and closes the library when no face is open, so
// that its pool memory is returned; a later FontHostLibrary starts anew.
void FontHostShutdown();

}  // namespace gfx
