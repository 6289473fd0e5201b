// The popup menu: a list of choices in a framed text-mode box, the worker
// behind the post manager's ShowPopupMenu, and the popup boot menu built on
// it.
#pragma once

#include <cstddef>

#include "uefi/uefi.h"

struct POST_MENU_ITEM;

// Called when an item that has it is chosen; it may change the caller's
// item array (the menu then rebuilds its list).
typedef EFI_STATUS(EFIAPI *POST_MENU_CALLBACK)(VOID *context, POST_MENU_ITEM *items, UINT16 index, UINT8 action);

// Item attributes.
constexpr UINT8 POST_MENU_SELECTABLE = 0;
constexpr UINT8 POST_MENU_SHOWN_SKIPPED = 1;  // shown, skipped by the focus
constexpr UINT8 POST_MENU_NOT_SHOWN = 2;
constexpr UINT8 POST_MENU_EXIT_KEY = 3;  // not shown; its key closes the menu

// A text id of 1 marks an item that is not shown.
constexpr UINT16 POST_MENU_TEXT_NOT_SHOWN = 1;

// One item as callers lay it out in their arrays (40 bytes).
struct POST_MENU_ITEM {
  UINT16 TextId;
  UINT16 Reserved2;
  UINT16 ScanCode;  // exit-key items: the hotkey
  CHAR16 UnicodeChar;
  UINT32 ShiftPattern;
  UINT32 Reserved12;
  POST_MENU_CALLBACK Callback;
  VOID *Context;
  UINT8 Attribute;
  UINT8 Reserved33[7];
};
static_assert(sizeof(POST_MENU_ITEM) == 40 && offsetof(POST_MENU_ITEM, Callback) == 16 &&
                  offsetof(POST_MENU_ITEM, Attribute) == 32,
              "POST_MENU_ITEM layout");

// Popup menus open at the moment (raised for the time of each menu).
extern UINT32 gOpenPopupMenus;

// Shows `items` under a title and a legend (string ids of `hiiHandle`, 0
// for the setup's own strings; title or legend 0 for none) and lets the
// user pick one. *selection is the item focused first and, on success, the
// caller's index of the chosen item. EFI_INVALID_PARAMETER for null items
// or selection; EFI_OUT_OF_RESOURCES before anything is drawn; EFI_UNSUPPORTED
// when no item is selectable; EFI_ABORTED after Esc or an exit key.
EFI_STATUS PopupMenu(UINT64 hiiHandle, UINT16 titleId, UINT16 legendId, POST_MENU_ITEM *items, UINT16 count,
                     UINT16 *selection);

// The popup boot menu (HOOK_SHOW_BOOT_MENU's member): the boot-menu list's
// enabled entries and "Enter Setup"; sets gBootMenuChoice or, for "Enter
// Setup", gSetupRequested.
UINT64 ShowBootMenuPopup(UINT64, UINT64);
