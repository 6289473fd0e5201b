// Codes the widgets share: the events routed through views, widget states,
// and the widget image package with its cursor pictures.
#pragma once

#include "uefi/uefi.h"

// GUI_EVENT_CODE: events sent and posted through views (HandleEvent).
enum GUI_EVENT_CODE : UINT32 {
  GUI_EVENT_CHILDREN_CHANGED = 3,
  GUI_EVENT_PREVIOUS_LEFT = 0x9006,
  GUI_EVENT_NEXT_RIGHT = 0x9007,
  GUI_EVENT_PREVIOUS_UP = 0x9008,
  GUI_EVENT_NEXT_DOWN = 0x9009,
  GUI_EVENT_SHOW_FOCUSED = 0x900C,
  GUI_EVENT_TAB = 0x900D,
  GUI_EVENT_COLLAPSE_ALL = 0x900E,
  GUI_EVENT_EXPAND_ALL = 0x900F,
  GUI_EVENT_PAGE_UP = 0x9010,
  GUI_EVENT_PAGE_DOWN = 0x9011,
  GUI_EVENT_HOME = 0x9012,
  GUI_EVENT_END = 0x9013,
  GUI_EVENT_FOCUS_GAINED = 0x10001,
  GUI_EVENT_FOCUS_LOST = 0x10002,
  GUI_EVENT_POINTER_ENTERED = 0x10003,
  GUI_EVENT_POINTER_LEFT = 0x10004,
  GUI_EVENT_DROP_DOWN_CLOSED = 0x10009,
};

// WIDGET_STATE.
enum WIDGET_STATE : INT32 {
  WIDGET_STATE_NORMAL = 0,
  WIDGET_STATE_DISABLED = 1,
  WIDGET_STATE_HIDDEN = 2,
};

// The default package of widget images.
inline constexpr EFI_GUID WIDGET_IMAGE_PACKAGE_GUID =
    EFI_GUID_INIT(0xCC5840D2, 0xD8EA, 0x459E, 0xBA, 0xF4, 0x34, 0x9A, 0xC7, 0x10, 0xEB, 0xBE);
constexpr UINT16 kCursorArrowImage = 2560;
constexpr UINT16 kCursorHandImage = 2561;
