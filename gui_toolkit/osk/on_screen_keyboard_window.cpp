/*
 * Keeps the window and the keyboard service in step both ways: UpdateFromKeyboard derives the
 * window's place and size from the service's area, and a drop in OnPointerUp sends the image's
 * corner back as the new origin. The image view is inset by the frame at the sides and bottom and
 * by the strip at the top. The hover handlers track whether the pointer is on the frame, and a
 * press copies that into dragMoves, which OskWindowDragging reads.
 */
#include "on_screen_keyboard_window.h"

#include "engine_utility.h"
#include "osk_integration.h"
#include "root_controller.h"
#include "view_node.h"

namespace {

// Saturates instead of wrapping, so 64-bit sums can be narrowed to the INT32 that views and the
// service take.
INT32 Clamped(INT64 v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : INT32(v); }

}  // namespace

COnScreenKeyboardWindow::COnScreenKeyboardWindow(CViewNode *parent) : CWidget(parent) {
  if (view == nullptr) return;
  view->SetBackgroundColor(kOskFrameColor);
  view->SetFocusable(1);
  view->SetHitTarget(1);
  if (contentView == nullptr) return;
  imageView = new CViewNode(contentView);
  if (imageView == nullptr) return;
  imageView->SetBackgroundColor(kOskImageBackground);
  imageView->SetFocusable(1);
  imageView->SetHitTarget(1);
  dragMoves = 0;
}

// The window goes with the content root; the integration forgets it.
COnScreenKeyboardWindow::~COnScreenKeyboardWindow() {
  // A window that was never registered leaves the current one's pointers alone when it is
  // destroyed.
  if (gOskWindow == this) {
    gOskWindow = nullptr;
    gOskWindowView = nullptr;
  }
}

VOID COnScreenKeyboardWindow::UpdateContentWidth() {
  CContentViewController::UpdateContentWidth();
  if (imageView != nullptr && contentView != nullptr) imageView->SetWidth(contentView->GetWidth() - 2 * kOskFrame);
}

VOID COnScreenKeyboardWindow::UpdateContentHeight() {
  CContentViewController::UpdateContentHeight();
  // The strip is above and the frame below: content height 242 with a strip of 40 gives an image
  // of 200.
  if (imageView != nullptr && contentView != nullptr)
    imageView->SetHeight(contentView->GetHeight() - stripHeight - kOskFrame);
}

VOID COnScreenKeyboardWindow::OnXChanged() {
  if (imageView != nullptr && contentView != nullptr) imageView->SetX(contentView->GetX() + kOskFrame);
}

VOID COnScreenKeyboardWindow::OnYChanged() {
  if (imageView != nullptr && contentView != nullptr) imageView->SetY(contentView->GetY() + stripHeight);
}

// Events that come up from the image view carry it.
VOID COnScreenKeyboardWindow::OnPointerEnter(INT32, INT32, UINT32, CViewNode *target) {
  frameHover = target == view ? 1 : 0;
}

VOID COnScreenKeyboardWindow::OnPointerLeave(INT32, INT32, UINT32, CViewNode *target) {
  // Leaving the image view counts as being back on the frame; leaving the window's own view clears
  // the hover.
  frameHover = target != view ? 1 : 0;
}

VOID COnScreenKeyboardWindow::OnPointerDown(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  // Latched at the press, so the hover handlers cannot change the drag midway.
  dragMoves = frameHover;
  CWidget::OnPointerDown(x, y, flags, target);
  pressed = 1;
}

VOID COnScreenKeyboardWindow::OnPointerUp(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  CWidget::OnPointerUp(x, y, flags, target);
  pressed = 0;
  if (view != nullptr) {
    INT64 left = view->GetAbsoluteX(), top = view->GetAbsoluteY();
    INT64 w = view->GetWidth(), h = view->GetHeight();
    UINT32 screenWidth = gRootController != nullptr ? gRootController->screenWidth : 0;
    UINT32 screenHeight = gRootController != nullptr ? gRootController->screenHeight : 0;
    // Without a known screen size the window stays where it was dropped. On an 800-pixel screen a
    // 304-pixel window dropped at 600 goes back to 496.
    if (screenWidth != 0 && screenHeight != 0) {
      if (left < 0) {
        left = 0;
      } else if (left + w > screenWidth) {
        left = INT64(screenWidth) - w;
      }
      if (top < 0) {
        top = 0;
      } else if (top + h > screenHeight) {
        top = INT64(screenHeight) - h;
      }
    }
    CViewNode *parent = view->GetParent();
    // The position was worked out in screen coordinates, while a view's X and Y count from its
    // parent.
    view->SetX(Clamped(left - (parent != nullptr ? parent->GetAbsoluteX() : 0)));
    view->SetY(Clamped(top - (parent != nullptr ? parent->GetAbsoluteY() : 0)));
    if (gOskService != nullptr && gOskService->SetOrigin != nullptr && contentView != nullptr) {
      // The service takes y before x. The content view is read after the move, and strip and frame
      // are added because the origin is the image's corner, not the window's.
      gOskService->SetOrigin(gOskService, 0, Clamped(INT64(contentView->GetAbsoluteY()) + stripHeight),
                             Clamped(INT64(contentView->GetAbsoluteX()) + kOskFrame));
    }
  }
  frameHover = 0;
  dragMoves = 0;
}

// The service's size is read again after its image: a keyboard that
// changed its size meanwhile gives no image rather than a short one.
VOID COnScreenKeyboardWindow::UpdateFromKeyboard(BOOLEAN fetch, const VOID *pixels, UINTN size) {
  OSK_AREA area;
  if (view == nullptr || imageView == nullptr || !OskKeyboardArea(&area)) return;
  stripHeight = INT32(area.height / 5);
  INT64 px = contentPaddingX, py = contentPaddingY;
  // The window is grown outwards from the keyboard. With no padding, a 300 by 200 keyboard at
  // (100, 300) has a strip of 40, so the window is 304 by 242 at (98, 260).
  INT32 x = Clamped(INT64(area.x) - px - kOskFrame), y = Clamped(INT64(area.y) - py - stripHeight);
  INT32 w = Clamped(INT64(area.width) + 2 * px + 2 * kOskFrame);
  INT32 h = Clamped(INT64(stripHeight) + 2 * py + area.height + kOskFrame);
  if (view->GetX() != x) view->SetX(x);
  if (view->GetY() != y) view->SetY(y);
  if (view->GetWidth() != w) view->SetWidth(w);
  if (view->GetHeight() != h) view->SetHeight(h);
  // Called directly because the setters above are skipped for unchanged values, and the image view
  // must still follow stripHeight.
  UpdateContentWidth();
  UpdateContentHeight();
  OnXChanged();
  OnYChanged();
  UINTN bytes = UINTN(area.width) * area.height * sizeof(UINT32);
  VOID *fetched = nullptr;
  if (fetch) {
    // gOskService is not null here, since OskKeyboardArea succeeded. From here on a failure keeps
    // the new geometry and the previous image.
    if (gOskService->GetImage == nullptr) return;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *given = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(AllocZeroedPool(bytes));
    if (given == nullptr) return;
    // The service fills the buffer it is given; one it puts in its place
    // has a size nobody knows.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer = given;
    OSK_AREA after;
    if (EFI_ERROR(gOskService->GetImage(gOskService, &buffer)) || buffer != given || !OskKeyboardArea(&after) ||
        after.width != area.width || after.height != area.height) {
      FreePoolAndClear(reinterpret_cast<VOID **>(&given));
      return;
    }
    fetched = buffer;
    pixels = buffer;
    size = bytes;
  }
  // A buffer shorter than the area is not shown, so the image never reads past its end.
  if (pixels != nullptr && size >= bytes) {
    imageView->SetHasImage(1);
    imageView->SetImageFromMemory(pixels, size, reinterpret_cast<const UINT8 *>(&ON_SCREEN_KEYBOARD_PROTOCOL_GUID));
  }
  // Only a fetched buffer is freed; the caller's pixels stay the caller's.
  FreePoolAndClear(&fetched);
}
