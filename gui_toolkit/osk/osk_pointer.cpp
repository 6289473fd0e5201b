// The pointer the keyboard service reads: a copy of the board pointer's
// members with its position and button reads filtered, so that the service
// sees the pointer only while it is over the keyboard and the window is not
// being dragged by its frame.
#include "gui_application.h"
#include "osk_integration.h"

BOARD_POINTER_PROTOCOL gOskPointer = {};

namespace {

// The board pointer the graphical setup located (its pointer reader's).
BOARD_POINTER_PROTOCOL *gRealPointer = nullptr;

// The position of the real pointer when the service is shown and the
// position lies strictly inside its keyboard; the status of the refusal
// otherwise (EFI_UNSUPPORTED: no keyboard is shown).
EFI_STATUS ReadInsideKeyboard(INT32 *x, INT32 *y, INT32 *z) {
  if (gOskService == nullptr || gOskService->Shown == 0) return EFI_UNSUPPORTED;
  BOARD_POINTER_PROTOCOL *real = gRealPointer;
  if (real == nullptr || real->GetPosition == nullptr) return EFI_NOT_READY;
  OSK_AREA area;
  if (!OskKeyboardArea(&area)) return EFI_NOT_READY;
  INT32 px = 0, py = 0, pz = 0;
  EFI_STATUS status = real->GetPosition(real, &px, &py, &pz);
  if (EFI_ERROR(status)) return status;
  BOOLEAN inside = INT64(area.x) < px && px < INT64(area.x) + area.width && INT64(area.y) < py &&
                   py < INT64(area.y) + area.height && !OskWindowDragging();
  if (!inside) return EFI_NOT_READY;
  if (x != nullptr) *x = px;
  if (y != nullptr) *y = py;
  if (z != nullptr) *z = pz;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI OskFilteredGetState(BOARD_POINTER_PROTOCOL *, INT32 *x, INT32 *y, INT32 *z) {
  EFI_STATUS status = ReadInsideKeyboard(x, y, z);
  if (status == EFI_UNSUPPORTED || status == EFI_SUCCESS) return status;
  if (x != nullptr) *x = 0;
  if (y != nullptr) *y = 0;
  if (z != nullptr) *z = 0;
  return EFI_NOT_READY;
}

EFI_STATUS EFIAPI OskFilteredMember9(BOARD_POINTER_PROTOCOL *, UINT32 *state) {
  EFI_STATUS status = ReadInsideKeyboard(nullptr, nullptr, nullptr);
  BOARD_POINTER_PROTOCOL *real = gRealPointer;
  if (status == EFI_SUCCESS && real != nullptr && real->GetButtons != nullptr) return real->GetButtons(real, state);
  if (state != nullptr) *state = BOARD_POINTER_BUTTON_NONE;
  return EFI_NOT_READY;
}

VOID BuildOskPointer() {
  CGuiApplication *app = CGuiApplication::GetInstance();
  gRealPointer = app != nullptr && app->pointerReader != nullptr ? app->pointerReader->pointerDevice : nullptr;
  gOskPointer = gRealPointer != nullptr ? *gRealPointer : BOARD_POINTER_PROTOCOL{};
  gOskPointer.GetPosition = OskFilteredGetState;
  gOskPointer.GetButtons = OskFilteredMember9;
}

VOID ForgetOskPointer() {
  gRealPointer = nullptr;
  gOskPointer = BOARD_POINTER_PROTOCOL{};
}
