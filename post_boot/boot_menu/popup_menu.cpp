// The popup menu over the text-mode list box: the caller's items copied into
// the list (shown items first, then the ones only their keys reach), the
// input loop with exit keys and clicks outside the box, and the rebuild
// when a callback changed the caller's items.
#include "popup_menu.h"

#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "object_model.h"
#include "popups.h"
#include "post_input.h"
#include "screen_buffer.h"

// Shows a modal list in a text-mode box and turns the user's key or click into an index of the
// caller's item array. PopupMenu builds a context, fills the list box and runs the input loop; the
// list reports a choice to OnPopupMenuItemChosen, which closes the menu or runs the item's
// callback. Hidden items are moved behind the shown ones, so list positions and caller indexes
// differ and CallerIndex translates between them. After a callback the items are compared with a
// saved copy, and a difference rebuilds the list in place.
UINT32 gOpenPopupMenus;

extern UINT64 gSetupHiiHandle;

namespace {

// With this title id ReloadTitle drops the current title and loads none in its place.
constexpr UINT16 kNoTitle = 0xFFFF;
constexpr UINT16 kScanDown = 0x02;

struct POPUP_MENU_CONTEXT {
  UINT64 HiiHandle;
  UINT16 TitleId;
  UINT16 LegendId;
  POST_MENU_ITEM *Items;  // the caller's
  UINT16 Count;
  POST_MENU_ITEM *Seen;   // the caller's items as the list was built from them
  UINT16 *CallerIndex;    // list position -> caller's index
  LIST_BOX_ITEM *ListItems;
  LIST_BOX *List;
  UINT16 *Selection;
  // Set by the loop before the list handles the input, because an item's callback receives it from
  // inside that handling.
  UINT8 Action;  // the action being handled
  BOOLEAN Closed;
  EFI_STATUS Result;
};

// The attribute the menu acts on. Text id 1 turns a selectable or skipped item into a hidden one
// but leaves an exit key as it is; values above 3 count as hidden.
UINT8 ShownAttribute(const POST_MENU_ITEM &item) {
  if (item.TextId == POST_MENU_TEXT_NOT_SHOWN && item.Attribute < POST_MENU_NOT_SHOWN) return POST_MENU_NOT_SHOWN;
  return item.Attribute > POST_MENU_EXIT_KEY ? POST_MENU_NOT_SHOWN : item.Attribute;
}

bool IsShown(const POST_MENU_ITEM &item) { return ShownAttribute(item) <= POST_MENU_SHOWN_SKIPPED; }

// An item with text id 0 may be shown but cannot be the starting item.
bool IsFocusable(const POST_MENU_ITEM &item) {
  return ShownAttribute(item) == POST_MENU_SELECTABLE && item.TextId != 0;
}

// The two-pass copy: shown items, then those only a key reaches. An item
// whose text id marks it as not shown is marked so in the caller's array.
// Returns the hidden count.
UINT16 CopyItems(POPUP_MENU_CONTEXT *menu) {
  UINT16 at = 0, hidden = 0;
  for (UINT16 i = 0; i < menu->Count; i++) {
    if (menu->Items[i].TextId == POST_MENU_TEXT_NOT_SHOWN) menu->Items[i].Attribute = ShownAttribute(menu->Items[i]);
  }
  // Attributes 0, 3, 1 in the caller's array become list order 0, 2, 1 with one hidden item: the
  // exit key moves to the end, and CallerIndex keeps where each came from.
  for (UINT16 pass = 0; pass < 2; pass++) {
    for (UINT16 i = 0; i < menu->Count; i++) {
      const POST_MENU_ITEM &item = menu->Items[i];
      if (IsShown(item) != (pass == 0)) continue;
      LIST_BOX_ITEM &target = menu->ListItems[at];
      memset(&target, 0, sizeof(target));
      target.StringId = item.TextId;
      target.ScanCode = item.ScanCode;
      target.UnicodeChar = item.UnicodeChar;
      target.ShiftPattern = item.ShiftPattern;
      target.Kind = ShownAttribute(item);
      menu->CallerIndex[at] = i;
      if (pass == 1) hidden++;
      at++;
    }
  }
  // Taken after the attributes were adjusted above, so that adjustment does not later look like a
  // change made by a callback.
  memcpy(menu->Seen, menu->Items, menu->Count * sizeof(POST_MENU_ITEM));
  return hidden;
}

// Used for the first fill and for each rebuild, so both lay the items out by the same rules.
EFI_STATUS InitializeList(POPUP_MENU_CONTEXT *menu) {
  UINT16 hidden = CopyItems(menu);
  CONTROL_INFO info = {};
  info.HiiHandle = menu->HiiHandle;
  LIST_BOX_DATA data = {menu->TitleId, menu->Count, menu->ListItems, menu->LegendId, &info, hidden};
  return gListBoxMethods.InitializeFromItems(menu->List, &data);
}

// The list position of a caller's index; the count when it is not listed.
UINT16 ListPosition(const POPUP_MENU_CONTEXT *menu, UINT16 callerIndex) {
  for (UINT16 at = 0; at < menu->Count; at++) {
    if (menu->CallerIndex[at] == callerIndex) return at;
  }
  return menu->Count;
}

// Only records the outcome. RunMenuLoop sees the flag and ends, and PopupMenu frees everything
// afterwards.
VOID Close(POPUP_MENU_CONTEXT *menu, EFI_STATUS result) {
  menu->Closed = TRUE;
  menu->Result = result;
}

VOID RebuildPopupMenuList(POPUP_MENU_CONTEXT *menu) {
  // Must be read before InitializeList, which rewrites CallerIndex; the focus is then restored by
  // the caller's index, as the item's list position may have moved.
  UINT16 focused = menu->CallerIndex[menu->List->Selection];
  EFI_STATUS status = InitializeList(menu);
  if (EFI_ERROR(status)) {
    Close(menu, status);
    return;
  }
  UINT16 at = ListPosition(menu, focused);
  if (at < menu->Count) menu->List->Selection = at;
  // The screen under the box, so that a smaller box leaves nothing behind.
  SCREEN_BUFFER *saved = menu->List->SavedScreen;
  if (saved != nullptr && gScreenBuffer != nullptr) {
    memcpy(gScreenBuffer->Attributes, saved->Attributes, sizeof(saved->Attributes));
    memcpy(gScreenBuffer->Chars, saved->Chars, sizeof(saved->Chars));
    MarkScreenRowsDirty(0, ScreenRowsInUse() > 0 ? ScreenRowsInUse() - 1 : 0);
  }
}

// Context is left out: a choice reads it straight from the caller's array, so a new context takes
// effect without a rebuild.
bool SameItem(const POST_MENU_ITEM &a, const POST_MENU_ITEM &b) {
  return a.TextId == b.TextId && ShownAttribute(a) == ShownAttribute(b) && a.Callback == b.Callback &&
         a.ScanCode == b.ScanCode && a.UnicodeChar == b.UnicodeChar && a.ShiftPattern == b.ShiftPattern;
}

// Rebuilds only when an item differs from the saved copy, then settles a focus that the change
// made invalid. The item count is fixed for the life of the menu; callbacks can change items but
// not add any.
VOID RefreshPopupMenuItems(POPUP_MENU_CONTEXT *menu) {
  bool same = true;
  for (UINT16 i = 0; i < menu->Count && same; i++) same = SameItem(menu->Items[i], menu->Seen[i]);
  if (same) return;
  RebuildPopupMenuList(menu);
  if (menu->Closed) return;
  UINT16 focused = menu->CallerIndex[menu->List->Selection];
  const POST_MENU_ITEM &item = menu->Items[focused];
  // The focused item can no longer hold the focus, so the list is sent a Down key and moves on by
  // its own rules.
  if (ShownAttribute(item) == POST_MENU_SHOWN_SKIPPED) {
    ACTION_DATA down = {};
    down.Source = ACTION_SOURCE_KEY;
    down.Event.Key.ScanCode = kScanDown;
    OBJECT *object = &menu->List->Popup.Control.Object;
    object->Methods->HandleAction(object, &down);
  } else if (ShownAttribute(item) >= POST_MENU_NOT_SHOWN && item.Callback == nullptr) {
    *menu->Selection = focused;
    // A focused item that became hidden and has no callback ends the menu as if it had been
    // chosen.
    Close(menu, EFI_SUCCESS);
  }
}

// The list's report: a pointer to the chosen list position, null for Esc
// (the menu's loop handles that).
VOID OnPopupMenuItemChosen(VOID *container, OBJECT *, VOID *cookie) {
  POPUP_MENU_CONTEXT *menu = static_cast<POPUP_MENU_CONTEXT *>(container);
  if (menu == nullptr || cookie == nullptr) return;
  UINT16 at = *static_cast<UINT16 *>(cookie);
  if (at >= menu->Count) return;
  UINT16 index = menu->CallerIndex[at];
  POST_MENU_ITEM &item = menu->Items[index];
  // Without a callback the choice is the menu's result. With one, the menu stays open whatever the
  // callback returns; an error is only reported.
  if (item.Callback == nullptr) {
    *menu->Selection = index;
    Close(menu, EFI_SUCCESS);
    return;
  }
  EFI_STATUS status = item.Callback(item.Context, menu->Items, index, menu->Action);
  if (EFI_ERROR(status)) ReportEngineFailure("popup menu item callback", status);
  RefreshPopupMenuItems(menu);
}

// Tells the loop whether the menu defines its own way out, in which case the general abort action
// no longer closes it.
bool HasExitKeyItem(const POPUP_MENU_CONTEXT *menu) {
  for (UINT16 i = 0; i < menu->Count; i++) {
    if (menu->Items[i].Attribute == POST_MENU_EXIT_KEY) return true;
  }
  return false;
}

// Scan code, character and shift state must all match; an item that shares only the key does not
// close the menu.
bool MatchesExitKey(const POPUP_MENU_CONTEXT *menu, const KEY_DATA_RECORD &key) {
  for (UINT16 i = 0; i < menu->Count; i++) {
    const POST_MENU_ITEM &item = menu->Items[i];
    if (item.Attribute == POST_MENU_EXIT_KEY && item.ScanCode == key.ScanCode &&
        item.UnicodeChar == key.UnicodeChar && MatchKeyShiftState(key.ShiftState, item.ShiftPattern)) {
      return true;
    }
  }
  return false;
}

// A click outside the box that would cancel counts as Esc while setup runs.
bool IsCancellingClickOutside(const LIST_BOX *list, const POINTER_EVENT_RECORD &click) {
  const CONTROL &box = list->Popup.Control;
  const INT64 row = click.Row, column = click.Column;
  // With Top 10, Height 5, Left 20 and Width 30, rows 8 to 14 and columns 20 to 50 count as
  // inside. The signed 64-bit arithmetic keeps Top - 2 from wrapping for a box at the top of the
  // screen.
  bool outside = row < static_cast<INT64>(box.Top) - 2 || row >= static_cast<INT64>(box.Top) + box.Height ||
                 column < box.Left || column > static_cast<INT64>(box.Left) + box.Width;
  if (!outside) return false;
  ENGINE_ACTION_CODE action = MapClickToAction(&click);
  return action == ENGINE_ACTION_ABORT || action == ENGINE_ACTION_CLICK_CANCEL;
}

// Loads the title string again so that the next draw has its current text. A menu created without
// a title is left alone.
VOID ReloadTitle(POPUP_MENU_CONTEXT *menu) {
  POPUP &popup = menu->List->Popup;
  if (menu->TitleId == 0 || popup.Title == nullptr) return;
  FreePoolAndClear(&popup.Title);
  if (menu->TitleId != kNoTitle) {
    popup.Title = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(menu->HiiHandle), menu->TitleId, nullptr);
  }
}

// Each round draws, waits for input, and lets the list handle it. *selection follows the focus
// throughout, so even a cancelled menu leaves the last focused item's index there.
VOID RunMenuLoop(POPUP_MENU_CONTEXT *menu, ACTION_DATA *input) {
  OBJECT *object = &menu->List->Popup.Control.Object;
  while (!menu->Closed) {
    if (input->Source != ACTION_SOURCE_NONE) input->Methods->ClearAction(input);
    object->Methods->Draw(object);
    FlushScreenBuffer();
    // A failed read just starts the round again with a fresh draw.
    if (EFI_ERROR(input->Methods->GetAction(input))) continue;
    *menu->Selection = menu->CallerIndex[menu->List->Selection];
    ENGINE_ACTION_CODE action = ENGINE_ACTION_NONE;
    if (input->Source == ACTION_SOURCE_KEY) {
      action = MapKeyToAction(&input->Event.Key);
    } else if (input->Source == ACTION_SOURCE_POINTER && gPostState == POST_STATE_SETUP &&
               IsCancellingClickOutside(menu->List, input->Event.Pointer)) {
      action = ENGINE_ACTION_ABORT;
    }
    menu->Action = action;
    // Checked before the list sees the key, so an exit key cannot also move the focus or choose an
    // item.
    if (input->Source == ACTION_SOURCE_KEY && MatchesExitKey(menu, input->Event.Key)) {
      Close(menu, EFI_ABORTED);
      break;
    }
    object->Methods->HandleAction(object, input);
    // The list's handling may have closed the menu through OnPopupMenuItemChosen; that result must
    // not be overwritten below.
    if (menu->Closed) break;
    *menu->Selection = menu->CallerIndex[menu->List->Selection];
    if (action == ENGINE_ACTION_SELECT) {
      ReloadTitle(menu);
      RefreshPopupMenuItems(menu);
    } else if (action == ENGINE_ACTION_ABORT && !HasExitKeyItem(menu)) {
      Close(menu, EFI_ABORTED);
    }
  }
}

// Also serves a context whose arrays were only partly allocated: it starts zeroed, so the missing
// ones are null. The caller's own pointer is not cleared and must not be used afterwards.
VOID FreeMenu(POPUP_MENU_CONTEXT *menu) {
  if (menu == nullptr) return;
  FreePoolAndClear(&menu->Seen);
  FreePoolAndClear(&menu->CallerIndex);
  FreePoolAndClear(&menu->ListItems);
  FreePoolAndClear(&menu);
}

}  // namespace

EFI_STATUS PopupMenu(UINT64 hiiHandle, UINT16 titleId, UINT16 legendId, POST_MENU_ITEM *items, UINT16 count,
                     UINT16 *selection) {
  if (items == nullptr || selection == nullptr) return EFI_INVALID_PARAMETER;
  if (count == 0) return EFI_UNSUPPORTED;
  POPUP_MENU_CONTEXT *menu = static_cast<POPUP_MENU_CONTEXT *>(AllocZeroedPool(sizeof(POPUP_MENU_CONTEXT)));
  if (menu == nullptr) return EFI_OUT_OF_RESOURCES;
  // Handle 0 selects the setup's own strings.
  menu->HiiHandle = hiiHandle != 0 ? hiiHandle : gSetupHiiHandle;
  menu->TitleId = titleId;
  menu->LegendId = legendId;
  menu->Items = items;
  menu->Count = count;
  menu->Selection = selection;
  menu->Seen = static_cast<POST_MENU_ITEM *>(AllocZeroedPool(count * sizeof(POST_MENU_ITEM)));
  menu->CallerIndex = static_cast<UINT16 *>(AllocZeroedPool(count * sizeof(UINT16)));
  menu->ListItems = static_cast<LIST_BOX_ITEM *>(AllocZeroedPool(count * sizeof(LIST_BOX_ITEM)));
  if (menu->Seen == nullptr || menu->CallerIndex == nullptr || menu->ListItems == nullptr) {
    FreeMenu(menu);
    return EFI_OUT_OF_RESOURCES;
  }
  ACTION_DATA *input = nullptr;
  EFI_STATUS status = gActionDataMethods.Create(&input);
  if (EFI_ERROR(status)) {
    FreeMenu(menu);
    return status;
  }
  OBJECT *object = nullptr;
  status = gListBoxMethods.Create(&object);
  if (!EFI_ERROR(status)) {
    menu->List = reinterpret_cast<LIST_BOX *>(object);
    status = InitializeList(menu);
  }
  if (!EFI_ERROR(status)) {
    // The caller's starting item, else the first selectable one.
    UINT16 start = *selection;
    // Runs after InitializeList, which has already marked items with text id 1 as hidden in the
    // caller's array.
    if (start >= count || !IsFocusable(items[start])) {
      start = count;
      for (UINT16 i = 0; i < count && start == count; i++) {
        if (IsFocusable(items[i])) start = i;
      }
    }
    if (start == count) {
      status = EFI_UNSUPPORTED;
    } else {
      // The list counts in its own order, so the caller's index is translated first; hidden items
      // ahead of it shift the position.
      menu->List->Selection = ListPosition(menu, start);
      gOpenPopupMenus++;
      object->Methods->SetCallback(object, menu, OnPopupMenuItemChosen, nullptr);
      RunMenuLoop(menu, input);
      gOpenPopupMenus--;
      status = menu->Result;
    }
  }
  // The list holds the menu as its callback container, so it is destroyed before the menu is
  // freed. The flush comes after it to put the screen's final content on display.
  if (object != nullptr) object->Methods->Destroy(object, TRUE);
  gActionDataMethods.Destroy(input, TRUE);
  FlushScreenBuffer();
  FreeMenu(menu);
  return status;
}
