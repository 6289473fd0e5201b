// The program's built-in TrueType font, embedded in the driver image at
// build time; the GUI file layer serves it as a memory file.
#pragma once

#include "uefi/uefi.h"

extern const UINT8 gBuiltinFontData[];
// kBuiltinFontSize, the font's size in bytes.
#include "builtin_font_size.h"
