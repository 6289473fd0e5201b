// Baseline JPEG logos (Huffman, 8-bit, three components at 4:4:4 or
// 4:2:0) into graphics-output pixels or packed RGB.
#pragma once

#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

// Decodes the JPEG `image` of `size` bytes into rows top-down of BLT
// pixels, *width x *height; *imageWidth is the frame's own width (equal to
// *width). Buffer rules as ConvertBmpToBlt; a given buffer must hold the
// image padded to whole 16 x 16 blocks, and comes back with rows of
// *width pixels. What is outside the supported subset gives EFI_UNSUPPORTED;
// a supported frame whose sampling is neither 4:4:4 nor 4:2:0 decodes black.
EFI_STATUS ConvertJpegToBlt(const VOID *image, UINTN size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **blt, UINTN *bltSize,
                            UINTN *height, UINT32 *imageWidth, UINTN *width);

// True when `image` is a JPEG the packed-RGB entry accepts: a JFIF header,
// the tables of a baseline frame, no restart interval. The frame's size goes
// to *width and *height when they are not null.
BOOLEAN ParseJfifHeaders(const VOID *image, UINTN size, UINT32 *width, UINT32 *height);

// Decodes a JPEG that ParseJfifHeaders accepts into `rgb`, a caller's
// buffer of width x height x 3 bytes (red, green, blue, rows without
// padding); pixels outside it are not written.
BOOLEAN DecodeJpegToBitmap(const VOID *image, UINTN size, UINT8 *rgb, UINT32 width, UINT32 height);
