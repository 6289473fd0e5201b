// The graphics output the keyboard service draws through: its mode calls
// go to the real output, its Blt paints the keyboard window. Rectangles
// come in screen pixels; the part that lies on the keyboard image is
// copied, a row of the caller's buffer being Delta bytes long (0: Width
// pixels) and the rectangle starting at the source position given.
#include <cstring>

#include "engine_utility.h"
#include "gui_page_operations.h"
#include "on_screen_keyboard_window.h"
#include "osk_integration.h"
#include "screen_buffer.h"
#include "view_node.h"

EFI_GRAPHICS_OUTPUT_PROTOCOL gOskGraphicsOutput = {};

namespace {

constexpr UINT32 kImageItemType = 1005;
// Page trees are shallow; the bound only guards against a linked loop.
constexpr UINT32 kPageDepthLimit = 1024;

EFI_GRAPHICS_OUTPUT_PROTOCOL *RealOutput() { return gGuiScreenBuffer != nullptr ? gGuiScreenBuffer->gop : nullptr; }

// A rectangle of the caller's buffer, after the checks of a Blt.
struct BLT_RECT {
  UINT8 *buffer;
  UINT64 sourceX, sourceY, destinationX, destinationY, width, height;
  UINT64 stride;  // bytes a row
};

// The overlap of [start, start + size) with [0, limit) along one axis, as
// an offset into the rectangle and a length; false when they do not meet.
BOOLEAN Overlap(INT64 start, UINT64 size, UINT64 limit, UINT64 *skip, UINT64 *length) {
  INT64 first = start < 0 ? 0 : start;
  INT64 end = start + INT64(size);
  if (end > INT64(limit)) end = INT64(limit);
  if (end <= first) return FALSE;
  *skip = UINT64(first - start);
  *length = UINT64(end - first);
  return TRUE;
}

EFI_GRAPHICS_OUTPUT_BLT_PIXEL ReadPixel(const BLT_RECT &r, UINT64 x, UINT64 y) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL p;
  memcpy(&p, r.buffer + y * r.stride + x * sizeof(p), sizeof(p));
  return p;
}

VOID WritePixel(const BLT_RECT &r, UINT64 x, UINT64 y, EFI_GRAPHICS_OUTPUT_BLT_PIXEL p) {
  memcpy(r.buffer + y * r.stride + x * sizeof(p), &p, sizeof(p));
}

// Pixels are ARGB words, the layout of a Blt pixel.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL FromColor(UINT32 argb) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL p;
  memcpy(&p, &argb, sizeof(p));
  return p;
}

// The page engine repaints the first image item down the first children of
// the page on screen: the keyboard had no image to draw its keys into.
VOID RefreshPageUnderKeyboard() {
  const GUI_PAGE_OPERATIONS *pages = gGuiPageOperations;
  if (pages == nullptr || pages->CurrentPageNode == nullptr || pages->GetItemType == nullptr ||
      pages->GetFirstChild == nullptr)
    return;
  PAGE_NODE *current = pages->CurrentPageNode();
  PAGE_NODE *node = current;
  for (UINT32 depth = 0; node != nullptr && depth < kPageDepthLimit; ++depth, node = pages->GetFirstChild(node)) {
    if (pages->GetItemType(node) != kImageItemType) continue;
    if (pages->SetRefreshLevel != nullptr) pages->SetRefreshLevel(node, 1);
    if (pages->RedrawPageTree != nullptr) pages->RedrawPageTree(current);
    return;
  }
}

// The keyboard image the window shows now, when it has the service's size.
gfx::Bitmap *CurrentImage(const OSK_AREA &area) {
  gfx::Bitmap *image = gOskWindow->imageView->GetImage();
  if (image == nullptr || image->drawsNothing()) return nullptr;
  if (UINT32(image->width()) != area.width || UINT32(image->height()) != area.height) return nullptr;
  return image;
}

VOID BltToWindow(const BLT_RECT &r) {
  OSK_AREA area;
  if (!OskKeyboardArea(&area)) return;
  UINTN bytes = UINTN(area.width) * area.height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  BOOLEAN whole = r.width == area.width && r.height == area.height;
  if (whole && r.sourceX == 0 && r.sourceY == 0 && r.stride == r.width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)) {
    gOskWindow->UpdateFromKeyboard(FALSE, r.buffer, bytes);
    return;
  }
  UINT32 *pixels = static_cast<UINT32 *>(AllocZeroedPool(bytes));
  if (pixels == nullptr) return;
  BLT_RECT image{reinterpret_cast<UINT8 *>(pixels), 0, 0, 0, 0, area.width, area.height, UINT64(area.width) * 4};
  INT64 left = 0, top = 0;  // where the rectangle goes on the image
  if (!whole) {
    if (gfx::Bitmap *current = CurrentImage(area)) {
      for (UINT32 y = 0; y < area.height; ++y) {
        for (UINT32 x = 0; x < area.width; ++x) pixels[UINTN(y) * area.width + x] = current->getColor(INT32(x), INT32(y));
      }
    } else {
      RefreshPageUnderKeyboard();
    }
    left = INT64(r.destinationX) - area.x;
    top = INT64(r.destinationY) - area.y;
  }
  UINT64 skipX, skipY, columns, rows;
  if (Overlap(left, r.width, area.width, &skipX, &columns) && Overlap(top, r.height, area.height, &skipY, &rows)) {
    for (UINT64 j = 0; j < rows; ++j) {
      for (UINT64 i = 0; i < columns; ++i) {
        WritePixel(image, UINT64(left) + skipX + i, UINT64(top) + skipY + j,
                   ReadPixel(r, r.sourceX + skipX + i, r.sourceY + skipY + j));
      }
    }
  }
  gOskWindow->UpdateFromKeyboard(FALSE, pixels, bytes);
  FreePoolAndClear(reinterpret_cast<VOID **>(&pixels));
}

VOID BltFromWindow(const BLT_RECT &r) {
  OSK_AREA area;
  if (!OskKeyboardArea(&area)) return;
  gfx::Bitmap *image = gOskWindow->imageView->GetImage();
  if (image == nullptr || image->drawsNothing()) return;
  INT64 left = INT64(r.sourceX) - area.x, top = INT64(r.sourceY) - area.y;
  UINT64 skipX, skipY, columns, rows;
  if (!Overlap(left, r.width, UINT64(image->width()), &skipX, &columns) ||
      !Overlap(top, r.height, UINT64(image->height()), &skipY, &rows))
    return;
  for (UINT64 j = 0; j < rows; ++j) {
    for (UINT64 i = 0; i < columns; ++i) {
      UINT32 argb = image->getColor(INT32(UINT64(left) + skipX + i), INT32(UINT64(top) + skipY + j));
      WritePixel(r, r.destinationX + skipX + i, r.destinationY + skipY + j, FromColor(argb));
    }
  }
}

}  // namespace

EFI_STATUS EFIAPI OskQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32 mode, UINTN *size,
                               EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **info) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *real = RealOutput();
  if (real == nullptr) return EFI_UNSUPPORTED;
  return real->QueryMode(real, mode, size, info);
}

EFI_STATUS EFIAPI OskSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32 mode) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *real = RealOutput();
  if (real == nullptr) return EFI_UNSUPPORTED;
  return real->SetMode(real, mode);
}

// A rectangle larger than the keyboard can take or a row shorter than its
// width is refused as the real output refuses it; a rectangle off the
// keyboard copies nothing.
EFI_STATUS EFIAPI OskBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer,
                         EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, UINTN sourceX, UINTN sourceY,
                         UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta) {
  if (gOskWindow == nullptr || gOskWindow->imageView == nullptr || gOskWindowView == nullptr) return EFI_NOT_FOUND;
  if (operation != EfiBltBufferToVideo && operation != EfiBltVideoToBltBuffer) return EFI_SUCCESS;
  if (operation == EfiBltBufferToVideo && buffer == nullptr) {
    gOskWindowView->SetVisible(0);
    return EFI_SUCCESS;
  }
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (width == 0 || height == 0) return EFI_SUCCESS;
  if (width > kOskMaxSide || height > kOskMaxSide || sourceX > kOskMaxSide * 4 || sourceY > kOskMaxSide * 4 ||
      destinationX > kOskMaxSide * 4 || destinationY > kOskMaxSide * 4)
    return EFI_INVALID_PARAMETER;
  UINT64 stride = delta != 0 ? delta : UINT64(width) * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  if (stride < UINT64(width) * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)) return EFI_INVALID_PARAMETER;
  BLT_RECT r{reinterpret_cast<UINT8 *>(buffer), sourceX, sourceY, destinationX, destinationY, width, height, stride};
  if (operation == EfiBltVideoToBltBuffer) {
    BltFromWindow(r);
    return EFI_SUCCESS;
  }
  if (!gOskWindowView->GetVisible()) gOskWindowView->SetVisible(1);
  BltToWindow(r);
  return EFI_SUCCESS;
}

VOID BuildOskGraphicsOutput() {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *real = RealOutput();
  gOskGraphicsOutput.QueryMode = OskQueryMode;
  gOskGraphicsOutput.SetMode = OskSetMode;
  gOskGraphicsOutput.Blt = OskBlt;
  gOskGraphicsOutput.Mode = real != nullptr ? real->Mode : nullptr;
}
