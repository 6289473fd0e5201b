// Calls of a form set's Config Access Callback: the callback-context stack
// that tells BrowserCallback which form set and variable a driver's call is
// about, the kept old value and new string of an edit, the engine's
// callback kinds and the browser actions they are sent as.
#pragma once

#include "control_info.h"
#include "uefi/hii/ifr_types.h"
#include "uefi/protocols/hii_config_access.h"
#include "uefi/uefi.h"

// Engine callback kinds (CallControlCallback, CallAllControlCallbacks).
constexpr UINT32 CALLBACK_KIND_CHANGING = 1;
constexpr UINT32 CALLBACK_KIND_RETRIEVE = 2;
constexpr UINT32 CALLBACK_KIND_FORM_OPEN = 3;
constexpr UINT32 CALLBACK_KIND_FORM_CLOSE = 4;
constexpr UINT32 CALLBACK_KIND_DEFAULT_STANDARD = 0x1000;
constexpr UINT32 CALLBACK_KIND_DEFAULT_MANUFACTURING = 0x1001;

// Entries the callback-context stack keeps; deeper pushes are counted so
// that their pops stay balanced, and leave the top as it was.
constexpr UINT32 CALLBACK_CONTEXT_DEPTH = 10;

struct CALLBACK_CONTEXT_ENTRY {
  UINT64 HiiHandle;
  UINT32 VariableIndex;
};
struct CALLBACK_CONTEXT_STACK {
  CALLBACK_CONTEXT_ENTRY Entry[CALLBACK_CONTEXT_DEPTH];
  UINT32 Depth;     // entries in use
  UINT32 Overflow;  // pushes beyond CALLBACK_CONTEXT_DEPTH not yet popped
};

extern CALLBACK_CONTEXT_STACK gCallbackContextStack;
// The top entry of the stack (null handle and index 0 when empty).
extern UINT64 gCallbackHiiHandle;
extern UINT32 gCallbackVariableIndex;

// State of one callback: the kept old value of an edited control (and its
// size), the kept new string, whether a Callback or a series of them runs,
// the browser action being sent and a discard asked for by the driver.
// gConfigCallOut (form_seams.h) is set around every call into a driver.
extern UINT8 *gControlOldValue;
extern UINT32 gControlOldValueSize;
extern CHAR16 *gControlNewString;
extern UINT8 gFormCallbackActive;
extern EFI_BROWSER_ACTION gCurrentBrowserAction;
extern UINT8 gDiscardRequested;

// The kept values freed (wiped), the stack emptied and every field of the
// callback state as at load (the driver's unload).
VOID ResetCallbackState();

// Pushes (handle, variable index) and makes it the top; a null handle pops.
VOID PushCallbackContext(UINT64 hiiHandle, UINT32 variableIndex);

// Sends `action` for `questionId` to the Config Access protocol of the
// driver that owns package list `hiiHandle`, with gConfigCallOut set; then
// applies the pending form updates and handles the action request the
// driver returned. Returns the lookup's or the Callback's failure, else
// HandleActionRequest's result (EFI_SUCCESS when nothing was asked).
EFI_STATUS CallConfigAccessCallback(UINT64 hiiHandle, UINT16 questionId, UINT8 type, EFI_IFR_TYPE_VALUE *value,
                                    EFI_BROWSER_ACTION action);

// Sends callback `kind` for a control: its value is read from the cache
// (the kept new string for a password; the kept old value goes back into
// the cache first), the answer is written back, and a successful CHANGING
// is followed by CHANGED. EFI_UNSUPPORTED for an unknown kind. The kept
// old value and new string are freed. (form_seams.h still declares a
// stand-in of this name with a 64-bit action; a UINT32 kind reaches this.)
EFI_STATUS CallControlCallback(const CONTROL_INFO *control, UINT16 questionId, UINT64 ignoredValue, UINT32 kind);
// Sends CHANGING with the statement's prompt string id as an OTHER value.
EFI_STATUS SendControlOtherCallback(const CONTROL_INFO *control, UINT16 questionId);
// Keeps a copy of an interactive control's cached value (null: frees only).
VOID SaveControlOldValue(CONTROL_INFO *control);
// Keeps a copy of a new string value of an interactive control.
VOID SetControlNewValue(const CONTROL_INFO *control, const CHAR16 *string);
// Sends `kind` for every interactive control of every page with an HII
// handle, with gFormCallbackActive set.
VOID CallAllControlCallbacks(UINT32 kind);
// Frees the kept old value and new string.
VOID ForgetControlEditValues();
