// The keyboard service's set-up and the show, hide and toggle calls of the
// graphical setup.
#include "osk_integration.h"

#include "container_support.h"
#include "driver_runtime.h"
#include "on_screen_keyboard_window.h"
#include "root_controller.h"
#include "screen_compositor.h"
#include "view_node.h"

ON_SCREEN_KEYBOARD_PROTOCOL *gOskService = nullptr;
COnScreenKeyboardWindow *gOskWindow = nullptr;
CViewNode *gOskWindowView = nullptr;
// Follows ToggleOnScreenKeyboard, which itself decides by the service's own Shown.
UINT8 gOskShown = 0;
UINT8 gOskOpenedByEdit = 0;

BOOLEAN OskKeyboardArea(OSK_AREA *area) {
  ON_SCREEN_KEYBOARD_PROTOCOL *s = gOskService;
  if (s == nullptr || area == nullptr || s->GetSize == nullptr || s->GetOrigin == nullptr) return FALSE;
  UINT32 w = 0, h = 0;
  INT32 x = 0, y = 0;
  // GetOrigin hands back y before x, as SetOrigin takes them.
  if (EFI_ERROR(s->GetSize(s, &w, &h)) || EFI_ERROR(s->GetOrigin(s, 0, &y, &x))) return FALSE;
  UINT32 maxWidth = kOskMaxSide, maxHeight = kOskMaxSide;
  if (gRootController != nullptr && gRootController->screenWidth != 0 && gRootController->screenHeight != 0) {
    maxWidth = gRootController->screenWidth;
    maxHeight = gRootController->screenHeight;
  }
  // The caller's area is written only after this test, so a FALSE return leaves it untouched.
  if (w == 0 || h == 0 || w > maxWidth || h > maxHeight) return FALSE;
  *area = OSK_AREA{x, y, w, h};
  return TRUE;
}

BOOLEAN OskWindowDragging() { return gOskWindow != nullptr && gOskWindow->dragMoves != 0; }

namespace {

// Undoes what a half-made start did: the service is left stopped.
EFI_STATUS ForgetService() {
  // Needs a non-null gOskService. The service is hidden and stopped before its graphics output is
  // taken away. The fixed EFI_NOT_FOUND lets InitOnScreenKeyboard return the call directly.
  ON_SCREEN_KEYBOARD_PROTOCOL *s = gOskService;
  if (s->Hide != nullptr) s->Hide(s);
  if (s->Stop != nullptr) s->Stop(s);
  if (s->SetGraphicsOutput != nullptr) s->SetGraphicsOutput(s, nullptr, FALSE);
  gOskService = nullptr;
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_STATUS InitOnScreenKeyboard() {
  // Service and window are set up separately: when only the window is gone, a later call makes a
  // new one without starting the service again.
  if (gOskService == nullptr) {
    ON_SCREEN_KEYBOARD_PROTOCOL *s = nullptr;
    EFI_STATUS status = gBS->LocateProtocol(const_cast<EFI_GUID *>(&ON_SCREEN_KEYBOARD_PROTOCOL_GUID), nullptr,
                                            reinterpret_cast<VOID **>(&s));
    if (EFI_ERROR(status)) return status;
    if (s == nullptr) return EFI_NOT_FOUND;
    gOskService = s;
    // Both interfaces are filled before they are handed over, and Start comes last so that the
    // service has them when it begins.
    BuildOskGraphicsOutput();
    BuildOskPointer();
    if (s->SetPointer != nullptr) s->SetPointer(s, &gOskPointer);
    if (s->SetGraphicsOutput != nullptr) s->SetGraphicsOutput(s, &gOskGraphicsOutput, TRUE);
    if (s->Start != nullptr) s->Start(s);
  }
  if (gOskWindow != nullptr) return EFI_SUCCESS;
  CViewNode *contentRoot = ContentRootView();
  // This also drops a service that an earlier call had located, so the next call starts from the
  // beginning.
  if (contentRoot == nullptr) return ForgetService();
  COnScreenKeyboardWindow *window = new COnScreenKeyboardWindow(contentRoot);
  if (window == nullptr) return ForgetService();
  if (window->view == nullptr) {
    window->Release();  // no view holds the other reference
    window->Release();
    return ForgetService();
  }
  window->Release();  // the view holds the other reference
  gOskWindow = window;
  gOskWindowView = window->view;
  CScreenCompositor *compositor = CScreenCompositor::GetInstance();
  // Keeps the cursor above the window just added.
  if (compositor != nullptr && compositor->cursorView != nullptr) compositor->cursorView->BringToFront();
  return EFI_SUCCESS;
}

VOID ShowOnScreenKeyboard() {
  if (gOskWindow == nullptr || gOskWindowView == nullptr || gOskService == nullptr) return;
  if (gOskService->Show != nullptr) gOskService->Show(gOskService);
  gOskWindowView->SetVisible(1);
  // Fetched after Show, and after the window is visible. Raising the window is left to the caller,
  // as the toggle does.
  gOskWindow->UpdateFromKeyboard(TRUE, nullptr, 0);
}

VOID HideOnScreenKeyboard() {
  if (gOskOpenedByEdit) {
    if (gOskService != nullptr && gOskService->Hide != nullptr) gOskService->Hide(gOskService);
    // Cleared so that a second call only resets the layout, which happens whoever opened the
    // keyboard.
    gOskOpenedByEdit = 0;
    if (gOskWindowView != nullptr) gOskWindowView->SendToBack();
  }
  if (gOskService != nullptr && gOskService->SetLayout != nullptr) gOskService->SetLayout(gOskService, OSK_LAYOUT_DEFAULT);
}

EFI_STATUS ToggleOnScreenKeyboard() {
  EFI_STATUS status = InitOnScreenKeyboard();
  if (EFI_ERROR(status)) return status;
  // A successful InitOnScreenKeyboard guarantees that gOskService is set.
  if (gOskService->Shown == 0) {
    ShowOnScreenKeyboard();
    if (gOskWindowView != nullptr) gOskWindowView->BringToFront();
    gOskShown = 1;
  } else {
    if (gOskService->Hide != nullptr) gOskService->Hide(gOskService);
    // The window goes behind its siblings but keeps its visible flag.
    if (gOskWindowView != nullptr) gOskWindowView->SendToBack();
    gOskShown = 0;
  }
  return EFI_SUCCESS;
}

VOID ReleaseOnScreenKeyboard() {
  if (gOskService != nullptr) (void)ForgetService();
  gOskWindow = nullptr;
  gOskWindowView = nullptr;
  gOskShown = 0;
  gOskOpenedByEdit = 0;
  // Emptied only after the service has been stopped and given no output, so it does not draw
  // through cleared members.
  gOskGraphicsOutput = EFI_GRAPHICS_OUTPUT_PROTOCOL{};
  ForgetOskPointer();
}

BOOLEAN IsPointInOnScreenKeyboard(INT32 x, INT32 y) {
  ON_SCREEN_KEYBOARD_PROTOCOL *s = gOskService;
  if (s == nullptr) return FALSE;
  OSK_AREA area;
  // The area is read only while the keyboard is shown. Edges are outside: with x 100 and width
  // 300, 101 to 399 count as inside. The 64-bit sums keep a far-off origin from overflowing.
  BOOLEAN inside = s->Shown != 0 && OskKeyboardArea(&area) && INT64(area.x) < x && x < INT64(area.x) + area.width &&
                   INT64(area.y) < y && y < INT64(area.y) + area.height && !OskWindowDragging();
  // The test has this side effect on each call with a service, so the answer and the service's
  // access to the pointer change together.
  if (s->SetPointer != nullptr) s->SetPointer(s, inside ? &gOskPointer : nullptr);
  return inside;
}
