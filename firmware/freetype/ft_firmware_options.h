/* FreeType's build options in the firmware target: Debian's, without the
 * compressed-font and bitmap-glyph support that would need zlib, libpng,
 * Brotli or bzip2 inside FreeType (gfx draws outlines of plain TrueType
 * faces). */
#ifndef FT_FIRMWARE_OPTIONS_H
#define FT_FIRMWARE_OPTIONS_H

#include <freetype/config/ftoption.h>

#undef FT_CONFIG_OPTION_USE_ZLIB
#undef FT_CONFIG_OPTION_SYSTEM_ZLIB
#undef FT_CONFIG_OPTION_USE_BZIP2
#undef FT_CONFIG_OPTION_USE_PNG
#undef FT_CONFIG_OPTION_USE_HARFBUZZ
#undef FT_CONFIG_OPTION_USE_BROTLI

#endif
