// COnScreenKeyboardWindow: the window that shows the board's on-screen
// keyboard above the page: the keyboard image under an orange title strip
// inside a 2-pixel orange frame. A press on the frame or strip drags the
// window; when it is dropped it is kept on the screen and the service is
// told its keyboard's new place.
#pragma once

#include "widget.h"

constexpr UINT32 kOskFrameColor = 0xFFF08040;
constexpr UINT32 kOskImageBackground = 0xFFEFEFEF;
constexpr INT32 kOskFrame = 2;
constexpr INT32 kOskInitialStrip = 15;

class COnScreenKeyboardWindow : public CWidget {
 public:
  explicit COnScreenKeyboardWindow(CViewNode *parent);
  ~COnScreenKeyboardWindow() override;

  // Only a press on the frame or strip (not on the keyboard) drags.
  VOID OnPointerDown(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  // The drop: the window back on the screen, the service told.
  VOID OnPointerUp(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnXChanged() override;
  VOID OnYChanged() override;
  VOID UpdateContentWidth() override;
  VOID UpdateContentHeight() override;
  CViewNode *GetChildParentView() override { return imageView; }

  // Places and sizes the window around the service's keyboard and shows
  // `pixels` (ARGB, `size` bytes), or with `fetch` the service's whole
  // image, in the image view.
  VOID UpdateFromKeyboard(BOOLEAN fetch, const VOID *pixels, UINTN size);

  CViewNode *imageView = nullptr;
  INT32 stripHeight = kOskInitialStrip;
  UINT8 pressed = 0;
  UINT8 frameHover = 0;
};
