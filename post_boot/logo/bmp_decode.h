// Uncompressed BMP logos into graphics-output pixels.
#pragma once

#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

// Decodes the BMP `image` of `size` bytes (1, 4, 8, 24 or 32 bits a pixel,
// no compression) into rows top-down of BLT pixels. A null *blt is
// allocated from the pool (the caller frees it); a given *blt of *bltSize
// bytes that is too small gives EFI_BUFFER_TOO_SMALL with *bltSize set to
// the size needed. Anything it cannot decode, or that does not fit in
// `size`, gives EFI_UNSUPPORTED.
EFI_STATUS ConvertBmpToBlt(const VOID *image, UINTN size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **blt, UINTN *bltSize,
                           UINTN *height, UINTN *width);
