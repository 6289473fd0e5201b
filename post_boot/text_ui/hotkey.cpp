// Hotkeys and hotclicks: objects that call back when a key or a click in
// their rectangle arrives.
#include "object_model.h"

// Calls the object's callback when it has one, then consumes the action.
static EFI_STATUS Fire(OBJECT *object, ACTION_DATA *action) {
  // The three values handed over are the ones kept in the object record. A missing callback is no
  // error: the action is still cleared below and success returned, so the key or click is used up
  // either way.
  if (object->Callback != nullptr) {
    object->Callback(object->Container, object, object->Cookie);
  }
  // Clearing comes after the callback, and only on a match: the handlers below return
  // EFI_UNSUPPORTED without touching the action when it is not theirs.
  action->Methods->ClearAction(action);
  return EFI_SUCCESS;
}

static EFI_STATUS HotkeyCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(HOTKEY), &gObjectMethods, &gHotkeyMethods);
}

static EFI_STATUS HotclickCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(HOTCLICK), &gObjectMethods, &gHotclickMethods);
}

// Shared by hotkeys and hotclicks: they own nothing.
static EFI_STATUS HotDestroy(OBJECT *object, BOOLEAN freeRecord) { return gObjectMethods.Destroy(object, freeRecord); }

// Expects `data` to be a KEY_DATA_RECORD and copies its three fields, so the caller's record is
// not needed afterwards. Null data is refused before the hotkey is changed.
static EFI_STATUS HotkeyInitialize(OBJECT *object, VOID *data) {
  const KEY_DATA_RECORD *key = static_cast<const KEY_DATA_RECORD *>(data);
  if (key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HOTKEY *hotkey = reinterpret_cast<HOTKEY *>(object);
  hotkey->ScanCode = key->ScanCode;
  hotkey->UnicodeChar = key->UnicodeChar;
  hotkey->ShiftState = key->ShiftState;
  return EFI_SUCCESS;
}

static EFI_STATUS HotkeyHandleAction(OBJECT *object, ACTION_DATA *action) {
  const HOTKEY *hotkey = reinterpret_cast<const HOTKEY *>(object);
  // The source is tested before Event.Key is read, because the event also has a pointer form. Scan
  // code and character must both be equal, while the shift state goes through MatchKeyShiftState
  // instead of a plain comparison.
  if (action == nullptr || action->Source != ACTION_SOURCE_KEY || action->Event.Key.ScanCode != hotkey->ScanCode ||
      action->Event.Key.UnicodeChar != hotkey->UnicodeChar ||
      !MatchKeyShiftState(action->Event.Key.ShiftState, hotkey->ShiftState)) {
    return EFI_UNSUPPORTED;
  }
  return Fire(object, action);
}

// Expects a HOTCLICK_ROW, not the key record that HotkeyInitialize takes; the untyped pointer
// cannot tell them apart, so the caller must pair data and method table correctly.
static EFI_STATUS HotclickInitialize(OBJECT *object, VOID *data) {
  const HOTCLICK_ROW *row = static_cast<const HOTCLICK_ROW *>(data);
  if (row == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HOTCLICK *hotclick = reinterpret_cast<HOTCLICK *>(object);
  hotclick->Left = row->Left;
  hotclick->Top = row->Top;
  hotclick->Right = row->Right;
  hotclick->Bottom = row->Bottom;
  hotclick->Flag = static_cast<UINT32>(row->Flag);
  return EFI_SUCCESS;
}

static EFI_STATUS HotclickHandleAction(OBJECT *object, ACTION_DATA *action) {
  const HOTCLICK *hotclick = reinterpret_cast<const HOTCLICK *>(object);
  // Clicks are also turned down while the current page does not take them, whatever their
  // position.
  if (action == nullptr || action->Source != ACTION_SOURCE_POINTER || !CurrentPageTakesClicks()) {
    return EFI_UNSUPPORTED;
  }
  const POINTER_EVENT_RECORD &pointer = action->Event.Pointer;
  // Both edges belong to the rectangle: with Left 10 and Right 12, columns 10, 11 and 12 hit and
  // 13 misses. Right and Bottom are therefore the last cell, not one past it.
  if (pointer.Column < hotclick->Left || pointer.Column > hotclick->Right || pointer.Row < hotclick->Top ||
      pointer.Row > hotclick->Bottom) {
    return EFI_UNSUPPORTED;
  }
  return Fire(object, action);
}

// Inherited slots call through the base table when they run.
static EFI_STATUS HotDraw(OBJECT *object) { return gObjectMethods.Draw(object); }
static EFI_STATUS HotSetCallback(OBJECT *object, VOID *container, OBJECT_CALLBACK callback, VOID *cookie) {
  return gObjectMethods.SetCallback(object, container, callback, cookie);
}

// The two tables differ in the create, initialize and action slots and share the other three.
OBJECT_METHODS gHotkeyMethods = {HotkeyCreate, HotDestroy, HotkeyInitialize, HotDraw, HotkeyHandleAction,
                                 HotSetCallback};
OBJECT_METHODS gHotclickMethods = {HotclickCreate,       HotDestroy, HotclickInitialize, HotDraw,
                                   HotclickHandleAction, HotSetCallback};
