// The interface fonts: the table the graphical setup fills from the font
// files of the firmware volumes (the first entry is the default font), and
// the typeface a text label draws with.
#pragma once

#include "driver_runtime.h"
#include "stream.h"
#include "typeface.h"
#include "uefi/uefi.h"

struct GUI_FONT_ENTRY {
  EFI_GUID file;               // the font file's GUID
  VOID *data;                  // the font's bytes (pool, owned)
  gfx::Typeface *typeface;     // made from the stream (one reference)
  gfx::MemoryStream *stream;   // over `data`, no copy (one reference)
};

extern GUI_FONT_ENTRY *gGuiFontTable;
extern UINT16 gGuiFontCount;

// Appends a font made from `data` (`size` bytes, a pool buffer the table
// then owns). EFI_INVALID_PARAMETER without a GUID or data; EFI_UNSUPPORTED
// when the bytes are no font the graphics kit reads (the buffer is freed);
// EFI_OUT_OF_RESOURCES.
EFI_STATUS AddGuiFont(const EFI_GUID *file, VOID *data, UINTN size);
// The typeface of the entry whose file GUID is `file`, else the first
// entry's; with an empty table the built-in font's ("DroidSans.ttf").
// Null only when no font can be made.
gfx::Typeface *GuiFontTypeface(const EFI_GUID *file);
// Frees every entry, the table and the built-in font's typeface.
VOID FreeGuiFonts();
