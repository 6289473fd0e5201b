// The text-mode object model: records whose first field points to their
// class's method table, in one fixed slot order. A class inherits a slot by
// calling through its base table at the moment of the call, so a slot
// replaced at run time reaches every class built on that base.
#pragma once

#include <cstddef>

#include "control_info.h"
#include "key_data_input.h"
#include "post_input.h"
#include "uefi/uefi.h"

struct OBJECT;
struct CONTROL;
struct ACTION_DATA;

// Called as callback(container, object, cookie) when an object reports.
typedef VOID (*OBJECT_CALLBACK)(VOID *container, OBJECT *object, VOID *cookie);

// Slots 0-5 of every object.
struct OBJECT_METHODS {
  EFI_STATUS (*Create)(OBJECT **object);
  EFI_STATUS (*Destroy)(OBJECT *object, BOOLEAN freeRecord);
  EFI_STATUS (*Initialize)(OBJECT *object, VOID *data);
  EFI_STATUS (*Draw)(OBJECT *object);
  EFI_STATUS (*HandleAction)(OBJECT *object, ACTION_DATA *action);
  EFI_STATUS (*SetCallback)(OBJECT *object, VOID *container, OBJECT_CALLBACK callback, VOID *cookie);
};

// Slots 6-10 of every control.
struct CONTROL_METHODS : OBJECT_METHODS {
  EFI_STATUS (*SetFocus)(CONTROL *control, BOOLEAN focus);
  EFI_STATUS (*SetPosition)(CONTROL *control, UINT16 left, UINT16 top);
  EFI_STATUS (*SetDimensions)(CONTROL *control, UINT16 width, UINT16 height);
  EFI_STATUS (*SetAttributes)(CONTROL *control, UINT8 foreground, UINT8 background);
  EFI_STATUS (*GetControlHeight)(CONTROL *control, VOID *frame, UINT16 *height);
};
static_assert(sizeof(CONTROL_METHODS) == 11 * sizeof(VOID *), "slot order");

struct OBJECT {
  const OBJECT_METHODS *Methods;
  OBJECT_CALLBACK Callback;
  VOID *Container;
  VOID *Cookie;
};

struct CONTROL {
  OBJECT Object;
  CONTROL_INFO ControlInfo;
  UINT16 Left, Top;
  UINT16 Width, Height;
  UINT8 Foreground, Background;
  UINT8 HasFocus;
  UINT8 Active;  // an edit is in progress: only this control is drawn
  UINT32 FrameStyle;
};

inline const CONTROL_METHODS *ControlMethods(const CONTROL *control) {
  return static_cast<const CONTROL_METHODS *>(control->Object.Methods);
}

// ---- The shared slot fillers and the base classes ----

EFI_STATUS ObjectNoOp(OBJECT *object);
EFI_STATUS ObjectInitializeNoOp(OBJECT *object, VOID *data);
EFI_STATUS ObjectUnsupportedAction(OBJECT *object, ACTION_DATA *action);
EFI_STATUS ControlSetFocusUnsupported(CONTROL *control, BOOLEAN focus);
EFI_STATUS ControlSetFocusNoOp(CONTROL *control, BOOLEAN focus);
EFI_STATUS ControlHeightUnsupported(CONTROL *control, VOID *frame, UINT16 *height);

extern OBJECT_METHODS gObjectMethods;
extern CONTROL_METHODS gControlMethods;

// Inherited CONTROL slots of a derived table: they call through
// gControlMethods when they run (a table cannot copy its entries at load).
EFI_STATUS InheritSetCallback(OBJECT *object, VOID *container, OBJECT_CALLBACK callback, VOID *cookie);
EFI_STATUS InheritSetPosition(CONTROL *control, UINT16 left, UINT16 top);
EFI_STATUS InheritSetDimensions(CONTROL *control, UINT16 width, UINT16 height);
EFI_STATUS InheritSetAttributes(CONTROL *control, UINT8 foreground, UINT8 background);

// Allocates a zero-filled record of `size` when *object is null and runs
// `base`'s Create; on success the record gets `table`. A record allocated
// here is freed again when the base fails.
EFI_STATUS CreateObjectOf(OBJECT **object, UINTN size, const OBJECT_METHODS *base, const OBJECT_METHODS *table);

// ---- ACTION_DATA: one input event, keys and 100 ms ticks ----

enum : UINT16 { ACTION_SOURCE_NONE = 0, ACTION_SOURCE_KEY = 1, ACTION_SOURCE_TIMER = 2, ACTION_SOURCE_POINTER = 3 };

struct ACTION_DATA_METHODS {
  EFI_STATUS (*Create)(ACTION_DATA **action);
  EFI_STATUS (*Destroy)(ACTION_DATA *action, BOOLEAN freeRecord);
  EFI_STATUS (*GetAction)(ACTION_DATA *action);
  EFI_STATUS (*ClearAction)(ACTION_DATA *action);
};

struct ACTION_DATA {
  const ACTION_DATA_METHODS *Methods;
  UINT16 Source;
  union {
    KEY_DATA_RECORD Key;
    UINT32 Ticks;
    POINTER_EVENT_RECORD Pointer;
    UINT8 Bytes[20];
  } Event;
  volatile UINT32 TickCounter;
  EFI_EVENT TimerEvent;
};

extern ACTION_DATA_METHODS gActionDataMethods;
// The input object of the text-mode application; null when none exists.
extern ACTION_DATA *gActionData;

// ---- Hotkeys and hotclicks ----

struct HOTKEY {
  OBJECT Object;
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftState;
};

// A row of the text-mode setup's hotclick table (32 bytes).
struct HOTCLICK_ROW {
  UINT32 Left, Top, Right, Bottom;
  OBJECT_CALLBACK Callback;
  UINT64 Flag;
};
static_assert(sizeof(HOTCLICK_ROW) == 32 && offsetof(HOTCLICK_ROW, Flag) == 24, "HOTCLICK_ROW layout");

struct HOTCLICK {
  OBJECT Object;
  UINT32 Left, Top, Right, Bottom;  // cells, inclusive
  UINT32 Flag;
};

extern OBJECT_METHODS gHotkeyMethods;
extern OBJECT_METHODS gHotclickMethods;

// ---- The text-mode application (application_seams.cpp) ----

// Whether the current page of the text-mode application takes clicks.
BOOLEAN CurrentPageTakesClicks();
