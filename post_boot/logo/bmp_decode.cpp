// Uncompressed BMP into BLT pixels. Every read is checked against the
// image's size and every colour-table index against the table the file
// holds before the pixel data, so a damaged file is refused, not overrun.
#include "bmp_decode.h"

#include "driver_runtime.h"

namespace {

constexpr UINTN kBmpHeaderSize = 54;
constexpr UINTN kColourTableOffset = 54;
constexpr UINT64 kMaxPixels = 0x40000000;

UINT32 ReadLe32(const UINT8 *p) {
  return static_cast<UINT32>(p[0]) | static_cast<UINT32>(p[1]) << 8 | static_cast<UINT32>(p[2]) << 16 |
         static_cast<UINT32>(p[3]) << 24;
}

UINT16 ReadLe16(const UINT8 *p) { return static_cast<UINT16>(p[0] | p[1] << 8); }

struct ColourTable {
  const UINT8 *entries;
  UINTN count;
};

// Writes colour-table entry `index` to *pixel; false when the file's table
// has no such entry.
bool PutIndexed(const ColourTable &table, UINTN index, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixel) {
  if (index >= table.count) return false;
  const UINT8 *entry = table.entries + index * 4;
  pixel->Blue = entry[0];
  pixel->Green = entry[1];
  pixel->Red = entry[2];
  return true;
}

// Decodes one file row into `out` (width pixels); false on a bad index.
bool DecodeRow(const UINT8 *row, UINT16 bitsPerPixel, UINTN width, const ColourTable &table,
               EFI_GRAPHICS_OUTPUT_BLT_PIXEL *out) {
  switch (bitsPerPixel) {
    case 1:
      for (UINTN x = 0; x < width; x++) {
        if (!PutIndexed(table, (row[x / 8] >> (7 - x % 8)) & 1, &out[x])) return false;
      }
      return true;
    case 4:
      for (UINTN x = 0; x < width; x++) {
        const UINT8 byte = row[x / 2];
        if (!PutIndexed(table, (x % 2 == 0) ? byte >> 4 : byte & 0x0F, &out[x])) return false;
      }
      return true;
    case 8:
      for (UINTN x = 0; x < width; x++) {
        if (!PutIndexed(table, row[x], &out[x])) return false;
      }
      return true;
    case 24:
    case 32: {
      const UINTN step = bitsPerPixel / 8;
      for (UINTN x = 0; x < width; x++) {
        const UINT8 *p = row + x * step;
        out[x].Blue = p[0];
        out[x].Green = p[1];
        out[x].Red = p[2];
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

EFI_STATUS ConvertBmpToBlt(const VOID *image, UINTN size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **blt, UINTN *bltSize,
                           UINTN *height, UINTN *width) {
  if (image == nullptr || blt == nullptr || bltSize == nullptr || height == nullptr || width == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *bmp = static_cast<const UINT8 *>(image);
  if (size < kBmpHeaderSize || bmp[0] != 'B' || bmp[1] != 'M' || ReadLe32(bmp + 30) != 0) return EFI_UNSUPPORTED;

  const UINT64 pixelOffset = ReadLe32(bmp + 10);
  const UINT64 imageWidth = ReadLe32(bmp + 18);
  const UINT64 imageHeight = ReadLe32(bmp + 22);
  const UINT16 bitsPerPixel = ReadLe16(bmp + 28);
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) {
    return EFI_UNSUPPORTED;
  }
  if (imageWidth == 0 || imageHeight == 0 || imageWidth * imageHeight >= kMaxPixels) return EFI_UNSUPPORTED;

  // Rows are padded to 4 bytes; all of them must lie inside the file.
  const UINT64 rowBytes = (imageWidth * bitsPerPixel + 7) / 8;
  const UINT64 stride = (rowBytes + 3) & ~static_cast<UINT64>(3);
  if (pixelOffset < kBmpHeaderSize || pixelOffset > size) return EFI_UNSUPPORTED;
  const UINT64 lastRowEnd = pixelOffset + stride * (imageHeight - 1) + rowBytes;
  if (lastRowEnd > size) return EFI_UNSUPPORTED;

  // The colour table is what lies between the header and the pixel data.
  ColourTable table = {bmp + kColourTableOffset, 0};
  if (pixelOffset > kColourTableOffset) table.count = static_cast<UINTN>((pixelOffset - kColourTableOffset) / 4);

  const UINTN needed = static_cast<UINTN>(imageWidth * imageHeight * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  bool allocated = false;
  if (*blt == nullptr) {
    *blt = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(RuntimeAllocZeroed(needed));
    if (*blt == nullptr) return EFI_OUT_OF_RESOURCES;
    allocated = true;
    *bltSize = needed;
  } else if (*bltSize < needed) {
    *bltSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }

  const UINTN w = static_cast<UINTN>(imageWidth);
  const UINTN h = static_cast<UINTN>(imageHeight);
  for (UINTN r = 0; r < h; r++) {
    const UINT8 *row = bmp + pixelOffset + stride * r;
    if (!DecodeRow(row, bitsPerPixel, w, table, *blt + (h - 1 - r) * w)) {
      if (allocated) {
        RuntimeFree(*blt);
        *blt = nullptr;
      }
      return EFI_UNSUPPORTED;
    }
  }
  *width = w;
  *height = h;
  return EFI_SUCCESS;
}
