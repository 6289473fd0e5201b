// Decoding, scaling, placing and capturing the quiet-boot logo images.
#include <cstring>

#include "bmp_decode.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "jpeg_decode.h"
#include "logo.h"
#include "post_screen.h"
#include "screen_buffer.h"

// Turns BMP or JPEG images into pixels on the graphics output and can read the drawn area back as
// a BMP. DrawLogoImage runs the whole path: decode by signature, change the display mode or scale
// where allowed, then let BlitLogoAt place, clip and draw. The steps share the globals below:
// gScaleLogo chooses between scaling and mode changes, and a non-zero gLogoBoxCount makes each
// drawn rectangle widen the bounding box. CaptureLogoAsBmp reads the screen inside that box, so
// collecting has to be switched on before drawing and the capture has to follow it.
constexpr UINT8 kScaleLogoAtLoad = 1;
UINT8 gScaleLogo = kScaleLogoAtLoad;
UINT8 gLogoBoxCount;
UINT64 gLogoBoxLeft, gLogoBoxTop, gLogoBoxRight, gLogoBoxBottom;
UINT64 gLogoScreenWidth, gLogoScreenHeight;

// Leaves collecting off, since the count returns to 0; it must be made non-zero again before
// BlitLogoAt records rectangles.
VOID ResetLogoPlacement() {
  gScaleLogo = kScaleLogoAtLoad;
  gLogoBoxCount = 0;
  gLogoBoxLeft = gLogoBoxTop = gLogoBoxRight = gLogoBoxBottom = 0;
  gLogoScreenWidth = gLogoScreenHeight = 0;
}

// Images at or above this many pixels are not drawn (decoders refuse them too).
constexpr UINT64 kMaxLogoPixels = 0x40000000;
// 14 bytes of file header and 40 of info header; the pixel data follows directly.
constexpr UINTN kBmpHeaderSize = 54;
constexpr UINTN kMinCaptureBuffer = 4u << 20;

// Checks the whole pointer chain, because the mode information is read through all three.
static BOOLEAN HaveGop() { return gGop != nullptr && gGop->Mode != nullptr && gGop->Mode->Info != nullptr; }

VOID GetLogoScreenSize(UINTN *width, UINTN *height) {
  *width = HaveGop() ? gGop->Mode->Info->HorizontalResolution : 0;
  *height = HaveGop() ? gGop->Mode->Info->VerticalResolution : 0;
}

// Left and top of a w x h image on a W x H screen for a position mode;
// signed, so an image larger than the screen comes out negative.
static VOID PlaceLogo(UINTN mode, INT64 W, INT64 H, INT64 w, INT64 h, INT64 x, INT64 y, INT64 *left, INT64 *top) {
  // In the right and bottom modes x and y are margins from those edges; on a centred axis the
  // offset is ignored.
  switch (mode) {
    case LOGO_TOP_CENTER: *left = (W - w) / 2; *top = y; break;
    case LOGO_TOP_RIGHT: *left = W - w - x; *top = y; break;
    case LOGO_CENTER_RIGHT: *left = W - w - x; *top = (H - h) / 2; break;
    case LOGO_BOTTOM_RIGHT: *left = W - w - x; *top = H - h - y; break;
    case LOGO_BOTTOM_CENTER: *left = (W - w) / 2; *top = H - h - y; break;
    case LOGO_BOTTOM_LEFT: *left = x; *top = H - h - y; break;
    case LOGO_CENTER_LEFT: *left = x; *top = (H - h) / 2; break;
    // On 1920 x 1080 the 40 % limit is 768 x 432. A 400 x 200 image fits, so its top is 412 - 100
    // = 312; an 800 x 200 one is too wide and is centred at 440.
    case LOGO_CENTER:
      *left = (W - w) / 2;
      *top = (w <= W * 40 / 100 && h <= H * 40 / 100) ? H * 382 / 1000 - h / 2 : (H - h) / 2;
      break;
    default: *left = x; *top = y; break;
  }
}

// With the count at 0 or 1 the rectangle replaces the box, so stale or zero edges don't take part
// in the minimum; from 2 on it widens the box.
static VOID AddToBoundingBox(UINT64 left, UINT64 top, UINT64 width, UINT64 height) {
  UINT64 right = left + width, bottom = top + height;
  if (gLogoBoxCount <= 1) {
    gLogoBoxLeft = left;
    gLogoBoxTop = top;
    gLogoBoxRight = right;
    gLogoBoxBottom = bottom;
  } else {
    if (left < gLogoBoxLeft) gLogoBoxLeft = left;
    if (top < gLogoBoxTop) gLogoBoxTop = top;
    if (right > gLogoBoxRight) gLogoBoxRight = right;
    if (bottom > gLogoBoxBottom) gLogoBoxBottom = bottom;
  }
  // Stops at 255: wrapping to 0 would switch collecting off.
  if (gLogoBoxCount < 0xFF) gLogoBoxCount++;
}

EFI_STATUS BlitLogoAt(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels, UINTN positionMode, UINTN width, UINTN height,
                      UINTN x, UINTN y, UINTN stride) {
  if (pixels == nullptr || width == 0 || height == 0 || stride < width) return EFI_INVALID_PARAMETER;
  UINTN screenWidth = 0, screenHeight = 0;
  GetLogoScreenSize(&screenWidth, &screenHeight);
  if (!HaveGop()) return EFI_UNSUPPORTED;
  const INT64 W = static_cast<INT64>(screenWidth), H = static_cast<INT64>(screenHeight);
  INT64 left = 0, top = 0;
  PlaceLogo(positionMode, W, H, static_cast<INT64>(width), static_cast<INT64>(height), static_cast<INT64>(x),
            static_cast<INT64>(y), &left, &top);
  // Whatever lies left of or above the screen is skipped in the source.
  INT64 sourceX = 0, sourceY = 0;
  // A 2000 pixel wide image centred on 1920 gives left = -40: 40 source columns are skipped, 1960
  // remain, and the right-hand clip below cuts them to 1920.
  if (left < 0) {
    sourceX = -left;
    left = 0;
  }
  if (top < 0) {
    sourceY = -top;
    top = 0;
  }
  INT64 drawWidth = static_cast<INT64>(width) - sourceX, drawHeight = static_cast<INT64>(height) - sourceY;
  if (left + drawWidth > W) drawWidth = W - left;
  if (top + drawHeight > H) drawHeight = H - top;
  // An image wholly off the screen counts as success and leaves the bounding box alone.
  if (drawWidth <= 0 || drawHeight <= 0) return EFI_SUCCESS;
  // The last argument is the length of a source row in bytes. It comes from the stride, not the
  // clipped width, so that skipped columns don't shift the following rows.
  EFI_STATUS status =
      gGop->Blt(gGop, const_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(pixels), EfiBltBufferToVideo,
                static_cast<UINTN>(sourceX), static_cast<UINTN>(sourceY), static_cast<UINTN>(left),
                static_cast<UINTN>(top), static_cast<UINTN>(drawWidth), static_cast<UINTN>(drawHeight),
                stride * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  if (EFI_ERROR(status)) return status;
  // The clipped rectangle is recorded, not the requested one, so the box covers only pixels that
  // exist on the screen.
  if (gLogoBoxCount != 0) {
    AddToBoundingBox(static_cast<UINT64>(left), static_cast<UINT64>(top), static_cast<UINT64>(drawWidth),
                     static_cast<UINT64>(drawHeight));
  }
  return EFI_SUCCESS;
}

VOID ScaleBltBilinear(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *source, UINTN sourceWidth, UINTN sourceHeight,
                      EFI_GRAPHICS_OUTPUT_BLT_PIXEL *destination, UINTN destinationWidth,
                      UINTN destinationHeight) {
  if (source == nullptr || destination == nullptr || sourceWidth == 0 || sourceHeight == 0 ||
      destinationWidth == 0 || destinationHeight == 0) {
    return;
  }
  // Steps are source pixels times 256, rounded down, so the position stays below the source size.
  // 100 columns into 40 give a step of 640, or 2.5 pixels: column 1 reads source column 2 with
  // fraction 128.
  const UINT64 xStep = static_cast<UINT64>(sourceWidth) * 256 / destinationWidth;
  const UINT64 yStep = static_cast<UINT64>(sourceHeight) * 256 / destinationHeight;
  UINT64 ys = 0;
  for (UINTN row = 0; row < destinationHeight; row++, ys += yStep) {
    const UINTN sy = static_cast<UINTN>(ys >> 8);
    const INT64 fy = static_cast<INT64>(ys & 0xFF);
    // The last row and column have no neighbour, so they blend with themselves instead of reading
    // past the source.
    const bool lastRow = sy + 1 >= sourceHeight;
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *upper = source + sy * sourceWidth;
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *lower = lastRow ? upper : upper + sourceWidth;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *out = destination + row * destinationWidth;
    UINT64 xs = 0;
    for (UINTN column = 0; column < destinationWidth; column++, xs += xStep) {
      const UINTN sx = static_cast<UINTN>(xs >> 8);
      const INT64 fx = static_cast<INT64>(xs & 0xFF);
      const UINTN nx = sx + 1 < sourceWidth ? sx + 1 : sx;
      const UINT8 *p = &upper[sx].Blue, *r = &upper[nx].Blue, *b = &lower[sx].Blue, *br = &lower[nx].Blue;
      UINT8 *o = &out[column].Blue;
      // Blue, green and red are the first three bytes of a pixel.
      for (int c = 0; c < 3; c++) {
        // Each blend adds 8 fraction bits, hence the final shift by 16. Values 100 and 200 with fx
        // = 128 give 38400, and with equal rows 38400 * 256 >> 16 = 150. The result lies between
        // its inputs, so it fits a byte.
        const INT64 topValue = p[c] * 256 + fx * (r[c] - p[c]);
        const INT64 bottomValue = b[c] * 256 + fx * (br[c] - b[c]);
        o[c] = static_cast<UINT8>((topValue * 256 + (bottomValue - topValue) * fy) >> 16);
      }
    }
  }
}

// The decoder for the image's signature; EFI_UNSUPPORTED for others.
static EFI_STATUS DecodeLogo(const VOID *image, UINTN size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **pixels, UINTN *width,
                             UINTN *height) {
  const UINT8 *bytes = static_cast<const UINT8 *>(image);
  UINTN bltSize = 0;
  // The size test comes first, so a shorter image is refused without reading its signature.
  if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    return ConvertBmpToBlt(image, size, pixels, &bltSize, height, width);
  }
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    UINT32 imageWidth = 0;
    return ConvertJpegToBlt(image, size, pixels, &bltSize, height, &imageWidth, width);
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS DrawLogoImage(const VOID *image, UINTN size, UINTN positionMode, UINTN x, UINTN y,
                         BOOLEAN allowModeChange, UINTN *width, UINTN *height) {
  if (width == nullptr || height == nullptr) return EFI_INVALID_PARAMETER;
  *width = *height = 0;
  // Must precede the HaveGop test, which looks at gGop.
  LocateGop();
  if (!HaveGop()) return EFI_UNSUPPORTED;
  if (image == nullptr) return EFI_INVALID_PARAMETER;
  UINTN W = 0, H = 0;
  GetLogoScreenSize(&W, &H);

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels = nullptr;
  UINTN w = 0, h = 0;
  EFI_STATUS status = DecodeLogo(image, size, &pixels, &w, &h);
  if (EFI_ERROR(status)) {
    FreePoolAndClear(&pixels);
    return status;
  }
  // Bounds the decoded size before it enters the scaling products; *width and *height stay 0 when
  // it is refused.
  if (w == 0 || h == 0 || static_cast<UINT64>(w) * h >= kMaxLogoPixels) {
    FreePoolAndClear(&pixels);
    return EFI_UNSUPPORTED;
  }
  *width = w;
  *height = h;

  // The closest-mode call works on copies, so w and h keep the decoded size. The screen size is
  // read again because the mode may have changed.
  if (allowModeChange && (w > W || h > H) && gScaleLogo == 0) {
    UINTN wantWidth = w, wantHeight = h;
    // A mode that cannot be set leaves the current one; the image is then skipped below.
    (void)SetGopModeClosest(&wantWidth, &wantHeight);
    GetLogoScreenSize(&W, &H);
  }
  // Recorded after any mode change, and even if the image turns out too large to draw.
  gLogoScreenWidth = W;
  gLogoScreenHeight = H;

  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *drawn = pixels;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *scaled = nullptr;
  UINTN drawWidth = w, drawHeight = h;
  // Scaling needs collecting to be on as well. It also enlarges small images, as nothing here
  // compares them with the target size.
  if (gLogoBoxCount != 0 && gScaleLogo == 1) {
    UINT64 bw = static_cast<UINT64>(W) * 4 / 10, bh = static_cast<UINT64>(H) * 4 / 10;
    // Keep the aspect: the side that runs out first sets the scale.
    if (bh * w < bw * h) {
      bw = static_cast<UINT64>(H) * 4 * w / 10 / h;
    } else {
      bh = static_cast<UINT64>(W) * 4 * h / 10 / w;
    }
    if (bw != 0 && bh != 0) {
      scaled = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(AllocZeroedPool(bw * bh * sizeof(*scaled)));
    }
    // Without a buffer, through a zero side or a failed allocation, the image is drawn at its
    // decoded size and BlitLogoAt clips it.
    if (scaled != nullptr) {
      ScaleBltBilinear(pixels, w, h, scaled, bw, bh);
      drawn = scaled;
      drawWidth = bw;
      drawHeight = bh;
      // Replaces the caller's y so that the logo's middle sits at 38.2 % of the height: 412 - 216
      // = 196 for 432 rows on 1080. As bh is at most 40 % of H, this can't go below zero.
      if (positionMode == LOGO_TOP_CENTER) y = H * 382 / 1000 - bh / 2;
    }
  } else if (w > W || h > H) {
    FreePoolAndClear(&pixels);
    return EFI_SUCCESS;
  }
  status = BlitLogoAt(drawn, positionMode, drawWidth, drawHeight, x, y, drawWidth);
  FreePoolAndClear(&scaled);
  FreePoolAndClear(&pixels);
  return EFI_ERROR(status) ? status : EFI_SUCCESS;
}

// With add the four pointers are inputs, otherwise outputs. An empty box reads as size 0 rather
// than as a wrapped unsigned difference.
VOID GetLogoBoundingBox(UINTN *x, UINTN *y, UINTN *width, UINTN *height, BOOLEAN add) {
  if (x == nullptr || y == nullptr || width == nullptr || height == nullptr) return;
  if (add) {
    AddToBoundingBox(*x, *y, *width, *height);
    return;
  }
  *x = gLogoBoxLeft;
  *y = gLogoBoxTop;
  *width = gLogoBoxRight > gLogoBoxLeft ? gLogoBoxRight - gLogoBoxLeft : 0;
  *height = gLogoBoxBottom > gLogoBoxTop ? gLogoBoxBottom - gLogoBoxTop : 0;
}

static VOID PutLe16(UINT8 *at, UINT16 value) {
  at[0] = static_cast<UINT8>(value);
  at[1] = static_cast<UINT8>(value >> 8);
}

// Written byte by byte because BMP fields such as the file size at offset 2 are not aligned to 4.
static VOID PutLe32(UINT8 *at, UINT32 value) {
  for (int i = 0; i < 4; i++) at[i] = static_cast<UINT8>(value >> (8 * i));
}

// Copies what the screen shows now, including anything drawn over the logo inside the box. The
// caller owns the returned buffer.
VOID *CaptureLogoAsBmp() {
  UINTN x = 0, y = 0, w = 0, h = 0;
  GetLogoBoundingBox(&x, &y, &w, &h, FALSE);
  if (!HaveGop() || w == 0 || h == 0) return nullptr;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *shot =
      static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(AllocZeroedPool(static_cast<UINTN>(w) * h * sizeof(*shot)));
  if (shot == nullptr) return nullptr;
  if (EFI_ERROR(gGop->Blt(gGop, shot, EfiBltVideoToBltBuffer, x, y, 0, 0, w, h, 0))) {
    FreePoolAndClear(&shot);
    return nullptr;
  }
  // Rows of 3 bytes a pixel padded to 4 bytes: 3w + (w mod 4).
  const UINTN rowSize = 3 * w + (w % 4);
  const UINTN imageSize = rowSize * h;
  const UINTN fileSize = imageSize + kBmpHeaderSize;
  const UINTN bufferSize = fileSize > kMinCaptureBuffer ? fileSize : kMinCaptureBuffer;
  // Zeroed memory supplies the row padding and the header fields not set below, such as
  // compression 0 for plain pixels.
  UINT8 *bmp = static_cast<UINT8 *>(AllocZeroedPool(bufferSize));
  if (bmp == nullptr) {
    FreePoolAndClear(&shot);
    return nullptr;
  }
  bmp[0] = 'B';
  bmp[1] = 'M';
  // The size of the real content, which can be smaller than the buffer.
  PutLe32(bmp + 2, static_cast<UINT32>(fileSize));
  PutLe32(bmp + 10, kBmpHeaderSize);
  PutLe32(bmp + 14, 40);
  PutLe32(bmp + 18, static_cast<UINT32>(w));
  PutLe32(bmp + 22, static_cast<UINT32>(h));
  PutLe16(bmp + 26, 1);
  PutLe16(bmp + 28, 24);
  PutLe32(bmp + 34, static_cast<UINT32>(imageSize));
  for (UINTN row = 0; row < h; row++) {
    // A positive BMP height means the bottom row comes first, so file row 0 takes screen row h -
    // 1.
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *source = shot + (h - 1 - row) * w;
    UINT8 *out = bmp + kBmpHeaderSize + row * rowSize;
    for (UINTN column = 0; column < w; column++) {
      out[3 * column] = source[column].Blue;
      out[3 * column + 1] = source[column].Green;
      out[3 * column + 2] = source[column].Red;
    }
  }
  FreePoolAndClear(&shot);
  return bmp;
}
