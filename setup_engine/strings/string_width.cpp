// Widths of strings from the HII font's glyphs, in the engine's pixel unit
// (a narrow cell is 19) and in text columns, and a string drawn into an image.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"

// One signed byte a UCS-2 code unit: the glyph width in pixels, 0 until
// measured. Each character costs one font call in the whole run.
INT8 *gCharWidthCache;
constexpr UINTN kCharWidthCacheSize = 0x10000;
constexpr UINT64 kPixelUnitsPerCell = 19;
constexpr UINT64 kGlyphPixelsPerCell = 8;

// Frees a glyph image the font allocated.
static VOID FreeImage(EFI_IMAGE_OUTPUT **image) {
  if (*image != nullptr) {
    FreePoolAndClear(&(*image)->Image.Bitmap);
    FreePoolAndClear(image);
  }
}

// Measures `ch` into the cache; false when the font fails outright.
static bool MeasureCharacter(CHAR16 ch) {
  EFI_IMAGE_OUTPUT *image = nullptr;
  EFI_STATUS status = gHiiFont->GetGlyph(gHiiFont, ch, nullptr, &image, nullptr);
  if (EFI_ERROR(status)) {
    FreeImage(&image);
    return false;
  }
  if (image == nullptr) {
    // No image at all: the character is as wide as a space.
    status = gHiiFont->GetGlyph(gHiiFont, u' ', nullptr, &image, nullptr);
    if (EFI_ERROR(status) || image == nullptr) {
      FreeImage(&image);
      return false;
    }
    gCharWidthCache[u' '] = static_cast<INT8>(image->Width & 0xFF);
  }
  gCharWidthCache[ch] = static_cast<INT8>(image->Width & 0xFF);
  FreeImage(&image);
  return true;
}

// The cache, allocated on first use; false when the pool is exhausted.
static bool CharWidthCacheReady() {
  if (gCharWidthCache == nullptr) {
    gCharWidthCache = static_cast<INT8 *>(AllocZeroedPool(kCharWidthCacheSize));
  }
  return gCharWidthCache != nullptr;
}

UINT64 MeasureCharPixelWidth(CHAR16 ch) {
  if (ch == 0 || !CharWidthCacheReady()) {
    return 0;
  }
  if (gCharWidthCache[ch] == 0 && (EFI_ERROR(LocateHiiProtocols()) || !MeasureCharacter(ch))) {
    return 0;
  }
  const INT64 width = gCharWidthCache[ch];
  return width <= 0 ? 0 : static_cast<UINT64>(width) / kGlyphPixelsPerCell * kPixelUnitsPerCell;
}

UINT64 GetStringPixelWidth(const CHAR16 *string) {
  if (string == nullptr || !CharWidthCacheReady()) {
    return 0;
  }
  // The font is located only for a character not measured yet: text that
  // is drawn again and again costs no protocol look-up.
  enum { kNotLocated, kReady, kMissing } font = kNotLocated;
  INT64 sum = 0;
  for (const CHAR16 *at = string; *at != 0; at++) {
    if (gCharWidthCache[*at] == 0) {
      if (font == kNotLocated) {
        font = EFI_ERROR(LocateHiiProtocols()) ? kMissing : kReady;
      }
      if (font == kMissing || !MeasureCharacter(*at)) {
        break;
      }
    }
    sum += gCharWidthCache[*at];
  }
  if (sum <= 0) {
    return 0;
  }
  return static_cast<UINT64>(sum) / kGlyphPixelsPerCell * kPixelUnitsPerCell;
}

UINT64 GetHiiStringColumns(UINT64 hiiHandle, UINT16 id) {
  if (id == HII_STRING_ID_NONE) {
    return 0;
  }
  CHAR16 *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(hiiHandle), id, nullptr);
  if (text == nullptr) {
    return 0;
  }
  UINT64 columns = GetStringPixelWidth(text) / kPixelUnitsPerCell;
  FreePoolAndClear(&text);
  return columns;
}

UINT64 GetHiiStringMaxLineColumns(UINT64 hiiHandle, UINT16 id) {
  if (id == HII_STRING_ID_NONE) {
    return 0;
  }
  CHAR16 *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(hiiHandle), id, nullptr);
  if (text == nullptr) {
    return 0;
  }
  // Each line is cut off in place at its CR LF and measured alone.
  UINT64 widest = 0;
  for (CHAR16 *line = text;;) {
    CHAR16 *end = line;
    while (*end != 0 && !(end[0] == u'\r' && end[1] == u'\n')) {
      end++;
    }
    bool last = *end == 0;
    *end = 0;
    UINT64 columns = GetStringPixelWidth(line) / kPixelUnitsPerCell;
    widest = columns > widest ? columns : widest;
    if (last) {
      break;
    }
    line = end + 2;
  }
  FreePoolAndClear(&text);
  return widest;
}

// A first draw into a font-allocated image gives the line's size; the
// bitmap handed out is then allocated at exactly that size and drawn again.
EFI_STATUS RenderStringImage(const CHAR16 *string, EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground,
                             EFI_GRAPHICS_OUTPUT_BLT_PIXEL background, UINT64 *width,
                             EFI_GRAPHICS_OUTPUT_BLT_PIXEL **bitmap, UINT64 *lineWidth) {
  if (string == nullptr || width == nullptr || bitmap == nullptr || lineWidth == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status = LocateHiiProtocols();
  if (EFI_ERROR(status)) {
    return status;
  }
  EFI_FONT_DISPLAY_INFO info;
  memset(&info, 0, sizeof(info));
  info.ForegroundColor = foreground;
  info.BackgroundColor = background;
  EFI_IMAGE_OUTPUT *probe = nullptr;
  EFI_HII_ROW_INFO *rows = nullptr;
  UINTN rowCount = 0;
  status = gHiiFont->StringToImage(gHiiFont, EFI_HII_OUT_FLAG_CLIP_CLEAN_X, string, &info, &probe, 0, 0, &rows,
                                   &rowCount, nullptr);
  FreeImage(&probe);
  if (EFI_ERROR(status)) {
    FreePoolAndClear(&rows);
    return status;
  }
  if (rows == nullptr || rowCount == 0 || rows[0].LineWidth > 0xFFFF || rows[0].LineHeight > 0xFFFF) {
    FreePoolAndClear(&rows);
    return EFI_INVALID_PARAMETER;
  }
  UINTN lineW = rows[0].LineWidth;
  UINTN lineH = rows[0].LineHeight;
  FreePoolAndClear(&rows);
  EFI_IMAGE_OUTPUT *image = static_cast<EFI_IMAGE_OUTPUT *>(AllocZeroedPool(sizeof(EFI_IMAGE_OUTPUT)));
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
      AllocZeroedPool(lineW * lineH * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) + sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (image == nullptr || pixels == nullptr) {
    FreePoolAndClear(&image);
    FreePoolAndClear(&pixels);
    return EFI_OUT_OF_RESOURCES;
  }
  image->Width = static_cast<UINT16>(lineW);
  image->Height = static_cast<UINT16>(lineH);
  image->Image.Bitmap = pixels;
  status = lineW == 0 ? EFI_SUCCESS
                      : gHiiFont->StringToImage(gHiiFont, EFI_HII_OUT_FLAG_CLIP_CLEAN_X, string, &info, &image, 0, 0,
                                                nullptr, nullptr, nullptr);
  FreePoolAndClear(&image);
  if (EFI_ERROR(status)) {
    FreePoolAndClear(&pixels);
    return status;
  }
  *bitmap = pixels;
  *width = lineW;
  *lineWidth = lineW;
  return EFI_SUCCESS;
}

VOID ReleaseStringWidthCache() { FreePoolAndClear(&gCharWidthCache); }
