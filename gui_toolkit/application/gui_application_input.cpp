// The application's input steps: the key of a pass, the pointer state and
// its button changes, and the calls it makes on every listener.
#include "gui_application.h"
#include "pointer_dispatcher.h"
#include "post_input.h"
#include "screen_compositor.h"
#include "uefi/protocols/simple_text_in.h"
#include "view_node.h"

// One key a pass. Keys typed faster stay queued in the device and are
// dispatched on the passes that follow, so that no typed character is lost.
VOID CGuiApplication::PollKeyboard() {
  if (keyDataInput != nullptr) {
    KEY_DATA_RECORD key{};
    // On a failed read or an empty partial key nothing is dispatched, and keyRecord still holds
    // the previous key.
    if (EFI_ERROR(keyDataInput->ReadKey(keyDataInput, &key)) || IsEmptyPartialKey(&key)) return;
    keyRecord = key;
  } else {
    if (textInputEx == nullptr || EFI_ERROR(textInputEx->ReadKeyStrokeEx(textInputEx, &keyStrokeEx))) return;
    // Both devices fill the same record, so DispatchKey need not know which one the key came from.
    keyRecord.ScanCode = keyStrokeEx.Key.ScanCode;
    keyRecord.UnicodeChar = keyStrokeEx.Key.UnicodeChar;
    keyRecord.ShiftState = keyStrokeEx.KeyState.KeyShiftState;
    keyRecord.ToggleState = keyStrokeEx.KeyState.KeyToggleState;
  }
  DispatchKey();
}

VOID CGuiApplication::DispatchKey() {
  // The mapping works on a copy, so keyRecord stays as it was read.
  KEY_DATA_RECORD copy = keyRecord;
  UINT32 action = MapKeyToAction(&copy);
  for (UINT32 i = 0; i < kGuiListenerSlots; ++i) {
    if (keyListeners[i] != nullptr) keyListeners[i]->HandleKey(action);
  }
}

VOID CGuiApplication::PollPointer() {
  // A failed read leaves the held flags alone, so a press in progress is neither ended nor
  // repeated.
  if (pointerReader == nullptr || EFI_ERROR(pointerReader->ReadPointerState(&pointerState))) return;
  if (pointerState.wheelUp || pointerState.wheelDown) {
    // A wheel step is sent as an arrow key, with up winning if both flags are set. The return
    // skips cursor and buttons, so their state waits for the next pass without a wheel step.
    keyRecord.ScanCode = pointerState.wheelUp ? SCAN_UP : SCAN_DOWN;
    keyRecord.UnicodeChar = 0;
    DispatchKey();
    return;
  }
  cursorX = pointerState.x;
  cursorY = pointerState.y;
  // One handler runs per pass, and left goes before right and right before middle: with left and
  // right both down, only OnLeftButton is called.
  if (pointerState.left) {
    OnLeftButton();
  } else if (pointerState.right) {
    OnRightButton();
  } else if (pointerState.middle) {
    OnMiddleButton();
  } else {
    OnButtonsReleased();
  }
  // The cursor moves only when the pointer did: an idle pointer asks for no
  // redraw.
  CViewNode *cursor = gScreenCompositor != nullptr ? gScreenCompositor->cursorView : nullptr;
  if (cursor == nullptr) return;
  if (cursor->GetX() != cursorX) cursor->SetX(cursorX);
  if (cursor->GetY() != cursorY) cursor->SetY(cursorY);
}

VOID CGuiApplication::NotifyPointerListeners(VOID (CPointerListener::*op)(INT32, INT32, UINT32)) {
  for (UINT32 i = 0; i < kGuiListenerSlots; ++i) {
    if (pointerListeners[i] != nullptr) (pointerListeners[i]->*op)(cursorX, cursorY, 0);
  }
}

VOID CGuiApplication::OnLeftButton() {
  // The held flag turns a level into events. A button down for three passes and then released
  // gives OnLeftDown, OnMove, OnMove, and on the fourth pass OnLeftUp followed by OnMove.
  NotifyPointerListeners(leftHeld ? &CPointerListener::OnMove : &CPointerListener::OnLeftDown);
  // Going straight from right to left never passes through OnButtonsReleased, so the right press
  // is ended here.
  if (rightHeld) NotifyPointerListeners(&CPointerListener::OnRightUp);
  leftHeld = 1;
  rightHeld = 0;
  middleHeld = 0;
}

VOID CGuiApplication::OnRightButton() {
  NotifyPointerListeners(rightHeld ? &CPointerListener::OnMove : &CPointerListener::OnRightDown);
  if (leftHeld) NotifyPointerListeners(&CPointerListener::OnLeftUp);
  rightHeld = 1;
  leftHeld = 0;
  middleHeld = 0;
}

VOID CGuiApplication::OnMiddleButton() {
  // Unlike the other two buttons, this one sends the same call on every pass it is held;
  // middleHeld is not consulted.
  NotifyPointerListeners(&CPointerListener::OnOtherButton);
  if (rightHeld) NotifyPointerListeners(&CPointerListener::OnRightUp);
  middleHeld = 1;
  leftHeld = 0;
  rightHeld = 0;
}

VOID CGuiApplication::OnButtonsReleased() {
  if (leftHeld) NotifyPointerListeners(&CPointerListener::OnLeftUp);
  if (rightHeld) NotifyPointerListeners(&CPointerListener::OnRightUp);
  leftHeld = rightHeld = middleHeld = 0;
  // This is sent on every pass without a button, even when the pointer has not moved, so listeners
  // must cope with repeated positions.
  NotifyPointerListeners(&CPointerListener::OnMove);
}

VOID CGuiApplication::AddFocusableView(CViewNode *view, BOOLEAN enabled) {
  for (CKeyListener *listener : keyListeners) {
    if (listener != nullptr) listener->AddView(view, enabled);
  }
}

VOID CGuiApplication::FocusFirstView() {
  for (CKeyListener *listener : keyListeners) {
    if (listener != nullptr) listener->FocusFirst();
  }
}

VOID CGuiApplication::ClearFocusLists() {
  for (CKeyListener *listener : keyListeners) {
    if (listener != nullptr) listener->Clear();
  }
}

VOID CGuiApplication::SetFocusedView(CViewNode *view) {
  for (CKeyListener *listener : keyListeners) {
    if (listener != nullptr) listener->SetFocus(view);
  }
}

VOID CGuiApplication::ResetPointerHover() {
  for (CPointerListener *listener : pointerListeners) {
    if (listener != nullptr) listener->ForgetHover();
  }
}

// A release at (0, 0) far from a press point of (100, 100) is no click.
VOID CGuiApplication::CancelPointerCapture() {
  CPointerDispatcher *dispatcher = gPointerDispatcher;
  INT32 pressX = 0, pressY = 0;
  if (dispatcher != nullptr) {
    // The real press point is put back once the listeners have been called, so the false one is
    // seen only during these releases.
    pressX = dispatcher->pressX;
    pressY = dispatcher->pressY;
    dispatcher->pressX = dispatcher->pressY = 100;
  }
  for (UINT32 i = 0; i < kGuiListenerSlots; ++i) {
    CPointerListener *listener = pointerListeners[i];
    if (listener == nullptr) continue;
    // leftHeld is not touched: if the button is still down on the next pass, listeners get OnMove
    // and not a second OnLeftDown.
    listener->OnLeftUp(0, 0, 0);
    // Only the listener in slot 0 stays registered. Those in later slots lose their entry after
    // this release and must call AddPointerListener again to get further events; the index they
    // hold may by then belong to another listener, which RemovePointerListener checks for.
    if (i > 0) pointerListeners[i] = nullptr;
  }
  if (dispatcher != nullptr) {
    dispatcher->pressX = pressX;
    dispatcher->pressY = pressY;
  }
}
