// ItemActionHandler: the one callback of every actionable widget, by event
// code (see item_action.h).
#include "item_action.h"

#include "advanced_menu_seams.h"
#include "dashboard_seams.h"
#include "dialogs_seams.h"
#include "display_texts.h"
#include "engine_pages.h"
#include "exit_actions_seams.h"
#include "gui_application.h"
#include "hotkey_dispatch_seams.h"
#include "item_action_internal.h"
#include "item_widget.h"
#include "page_engine.h"
#include "page_kinds.h"
#include "password_dialog_seams.h"
#include "post_input.h"
#include "view_node.h"
#include "widget_factory.h"

namespace {

// Receives widget events with their item descriptor and routes them by event code, then by where
// the item comes from: engine items go to the engine code, page-table items to the handlers in
// their record. A code without a case of its own is taken for a key and may end in the GUI
// hotkeys. The parts share the page globals: the current-item event keeps gCurrentItem, to which a
// back step returns, and gModalDialogActive decides whether that step ends a dialog or goes to a
// page.
constexpr UINT32 kTimedRefreshOn = 3002;
constexpr UINT32 kTimedRefreshOff = 3001;
constexpr UINT16 kScanF12 = 0x16;
constexpr UINT16 kBreadcrumbRootForm = 10003;
constexpr INT32 kListLeftWithoutChoice = -2;
constexpr UINT16 kExitWithoutSaving = 2;

// Record is untyped, so the source is checked before the cast. Items from other sources give null,
// which makes Event do nothing for them.
PAGE_ITEM_ACTION *Action(PAGE_ITEM_DESCRIPTOR *descriptor) {
  return descriptor->Source == PAGE_SOURCE_TABLE ? static_cast<PAGE_ITEM_ACTION *>(descriptor->Record) : nullptr;
}

VOID Event(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *argument = nullptr) {
  PAGE_ITEM_ACTION *action = Action(descriptor);
  if (action != nullptr && action->Event != nullptr) (void)action->Event(descriptor, argument);
}

BOOLEAN IsTable(const PAGE_ITEM_DESCRIPTOR *descriptor, UINT32 kind) {
  return descriptor->Source == PAGE_SOURCE_TABLE && descriptor->Kind == kind;
}

VOID BackToCurrentPage() { GoToPage(gCurrentPage, gCurrentItem); }

VOID EndModalOrBack() {
  if (gModalDialogActive) {
    gModalExit = 1;
  } else {
    BackToCurrentPage();
  }
}

// Esc on the advanced root: up one page, or the question whether to leave.
VOID AdvancedBack() {
  const PAGE_INFO *tab = gCurrentTabPage != nullptr && HasDescriptor(gCurrentTabPage->Descriptor)
                             ? static_cast<const PAGE_INFO *>(gCurrentTabPage->Descriptor->Record)
                             : nullptr;
  if (tab != nullptr && tab->ParentPage == 0) {
    ForgetListPopupState();
    if (gModalDialogActive) gModalExit = 1;
    BackToCurrentPage();
  }
  gAdvancedBackFlag = TRUE;
  // With one step left on the path, back opens the page of the root form instead of the tab's
  // parent. If that form is not found no page opens, and the return still keeps the leave question
  // away.
  if (gBreadcrumbMode && gPagePathDepth == 1) {
    PAGE_INFO *favourites = nullptr;
    if (!EFI_ERROR(FindPageByFormId(kBreadcrumbRootForm, &favourites))) (void)OpenAdvancedPage(favourites->PageNumber);
    return;
  }
  // Parent numbers 0 and 1 are not pages to go up to: a tab with ParentPage 5 opens page 5, one
  // with ParentPage 1 goes on to the question.
  if (tab != nullptr && tab->ParentPage > 1) {
    (void)OpenAdvancedPage(tab->ParentPage);
    return;
  }
  RunGuiConfirmRequest(kExitWithoutSaving);
}

VOID Cancel(PAGE_ITEM_DESCRIPTOR *descriptor) {
  if (descriptor->Source == PAGE_SOURCE_ENGINE) {
    UINT16 type = ControlType(DescriptorControl(descriptor));
    // A cancelled date or time edit gets the same refresh as a finished one, before the message
    // box is dealt with below.
    if (type == CONTROL_TYPE_DATE || type == CONTROL_TYPE_TIME) RefreshAfterValueChange();
  }
  if (descriptor->Source != PAGE_SOURCE_TABLE) {
    MessageBoxCancelIfShown();
    return;
  }
  switch (descriptor->Kind) {
    case PAGE_KIND_KEY_ROOT:
    case PAGE_KIND_PROFILE_ROOT:
    case PAGE_KIND_CAPTURE_ROOT:
    case PAGE_KIND_SEARCH_PANEL:
    case PAGE_KIND_SEARCH_ROOT: Event(descriptor); return;
    case PAGE_KIND_FILE_LIST: {
      auto *list = static_cast<PAGE_ITEM_LIST *>(descriptor->Record);
      // The handler gets the address of -2 where a choice would otherwise be, so it can tell
      // leaving the list from choosing in it. The value lives only for the call.
      INT32 left = kListLeftWithoutChoice;
      if (list != nullptr && list->Handler != nullptr) (void)list->Handler(descriptor, &left);
      return;
    }
    case PAGE_KIND_ADVANCED_ROOT: AdvancedBack(); return;
    case PAGE_KIND_FAN_ROOT:
    case PAGE_KIND_FAVOURITES_ROOT:
    case PAGE_KIND_LIST:
    case PAGE_KIND_POPUP_LIST:
    case PAGE_KIND_MODAL_ROOT:
    case PAGE_KIND_PASSWORD_ROOT: EndModalOrBack(); return;
    default: MessageBoxCancelIfShown(); return;
  }
}

VOID Timer(PAGE_ITEM_DESCRIPTOR *descriptor, const VOID *argument) {
  // The argument may carry a switch code: 3002 turns the timed refresh on, 3001 turns it off, and
  // other values leave it alone. This comes before the source check, so a timer on an engine item
  // can switch it too.
  if (argument != nullptr) {
    UINT32 value = *static_cast<const UINT32 *>(argument);
    if (value == kTimedRefreshOn) gTimedRefreshOn = 1;
    if (value == kTimedRefreshOff) gTimedRefreshOn = 0;
  }
  if (descriptor->Source != PAGE_SOURCE_TABLE) return;
  // Ticks do work only for the root now on screen. On the advanced root the current page is
  // redrawn only when the tick reports a change, which spares a redraw at every timer event.
  if (gShownPage != nullptr && gShownPage == gAdvancedModeRoot) {
    if (descriptor->Kind == PAGE_KIND_ADVANCED_ROOT && gCurrentPage != nullptr && gTimedRefreshOn) {
      BOOLEAN changed = FALSE;
      TickTimedRefresh(gCurrentTabPage, &changed);
      if (changed) RedrawPageTree(gCurrentPage);
    } else if (descriptor->Kind == PAGE_KIND_TICKING) {
      AdvancedMenuUpdate();
    }
  } else if (gShownPage != nullptr && gShownPage == gSimpleModeRoot &&
             (descriptor->Kind == PAGE_KIND_TICKING || descriptor->Kind == PAGE_KIND_DASHBOARD_ROOT)) {
    DashboardTick(descriptor);
  }
}

// A label clicked on a row: the focus moves on to the row's next view
// that takes it.
VOID LabelClicked(PAGE_ITEM_DESCRIPTOR *descriptor) {
  if (descriptor->Source != PAGE_SOURCE_ENGINE) return;
  PAGE_NODE *node = FindPageNodeByItem(descriptor, gCurrentPage);
  if (node == nullptr || node->Parent == nullptr || !HasDescriptor(node->Parent->Descriptor) ||
      node->Parent->Descriptor->Kind != ENGINE_KIND_CONTROL_ROW) {
    return;
  }
  CViewNode *view = NodeView(node);
  CViewNode *parent = view != nullptr ? view->GetParent() : nullptr;
  // The search starts at the label's next sibling, so the label itself is not a candidate. A
  // non-null parent implies a non-null view, which is why view needs no second check.
  CViewNode *next = parent != nullptr ? parent->FindNextFocusable(view->GetNextSibling()) : nullptr;
  CGuiApplication *app = gGuiApplication;
  if (next != nullptr && app != nullptr) app->SetFocusedView(next);
}

// A key no widget used. The page containers hand it on with a result
// byte: it is set once the key found its handler, so that the containers
// above do not run it again.
VOID Key(PAGE_ITEM_DESCRIPTOR *descriptor, UINT32 code, VOID *argument) {
  CONTROL_INFO *control = DescriptorControl(descriptor);
  if (ControlType(control) == CONTROL_TYPE_PASSWORD && argument != nullptr) {
    CHAR16 *ch = static_cast<CHAR16 *>(argument);
    // Printable ASCII and backspace reach the dialog. Another character is overwritten in the
    // caller's own buffer: 0x41 is passed on, while 0x0D becomes 0x2000.
    if ((*ch >= 0x20 && *ch <= 0x7E) || code == ENGINE_ACTION_BACKSPACE) {
      PasswordDialogKey(descriptor, code, argument);
    } else {
      *ch = 0x2000;
    }
    return;
  }
  if (descriptor->Source == PAGE_SOURCE_TABLE &&
      (descriptor->Kind == PAGE_KIND_FAVOURITES_ROOT || descriptor->Kind == PAGE_KIND_KEY_ROOT ||
       descriptor->Kind == PAGE_KIND_PROFILE_ROOT)) {
    Event(descriptor);
    return;
  }
  CGuiApplication *app = gGuiApplication;
  if (app == nullptr) return;
  PAGE_NODE *node = FindPageNodeByItem(descriptor, gShownPage);
  // Only for a page container is the argument a result byte. For other items it stays unread and
  // unwritten, as it may point to something else.
  UINT8 *used = node != nullptr && IsPageContainerType(node->ItemType) ? static_cast<UINT8 *>(argument) : nullptr;
  if (used != nullptr && *used != 0) return;
  // Hotkeys are matched by scan code and shift state, which the event code does not carry, so the
  // application's key record is used.
  KEY_DATA_RECORD key = app->keyRecord;
  BOOLEAN f12 = key.ScanCode == kScanF12 && key.UnicodeChar == 0;
  // While a modal dialog is up, only F12 without a character passes, so F10 or Esc cannot put a
  // second question over it. The result byte stays unset on this path.
  if (!f12 && gModalDialogActive) return;
  (void)GuiHotkeyDispatch(&key);
  if (used != nullptr) *used = 1;
}

}  // namespace

VOID ItemActionHandler(VOID *context, UINT32 *code, VOID *argument) {
  if (code == nullptr) return;
  PAGE_ITEM_DESCRIPTOR *descriptor = static_cast<PAGE_ITEM_DESCRIPTOR *>(context);
  UINT32 event = *code;
  // This event brings the item in the argument and does not use the context, so it must come
  // before the descriptor check. A null argument clears the current item.
  if (event == GUI_CALLBACK_CURRENT_ITEM) {
    gCurrentItem = static_cast<PAGE_ITEM_DESCRIPTOR *>(argument);
    return;
  }
  if (!HasDescriptor(descriptor)) return;
  switch (event) {
    case 1:
    // These two codes end here, as the default case would take them for keys.
    case 2: return;
    case GUI_CALLBACK_ACTIVATE:
      if (descriptor->Source == PAGE_SOURCE_ENGINE) {
        EngineActivate(descriptor, argument);
      } else if (descriptor->Source == PAGE_SOURCE_TABLE) {
        TableActivate(descriptor, argument);
      }
      return;
    case GUI_CALLBACK_ROW_FOCUS:
      if (descriptor->Source == PAGE_SOURCE_ENGINE && descriptor->Kind == ENGINE_KIND_CONTROL_ROW &&
          descriptor->RowHandler != nullptr) {
        (void)descriptor->RowHandler(descriptor, argument);
      } else if (IsTable(descriptor, PAGE_KIND_CONTROL_REFERENCE)) {
        auto *reference = static_cast<PAGE_ITEM_CONTROL_REFERENCE *>(descriptor->Record);
        if (reference != nullptr && reference->Handler != nullptr) (void)reference->Handler(descriptor, argument);
      }
      return;
    case GUI_CALLBACK_CANCEL: Cancel(descriptor); return;
    case GUI_CALLBACK_TIMER: Timer(descriptor, argument); return;
    case GUI_CALLBACK_FOCUS_GAINED:
    case GUI_CALLBACK_FOCUS_LOST:
      if (IsTable(descriptor, PAGE_KIND_FOCUS_BUTTON)) Event(descriptor, argument);
      return;
    case GUI_CALLBACK_POINTER_ENTERED:
    case GUI_CALLBACK_POINTER_LEFT:
      if (IsTable(descriptor, PAGE_KIND_EVENT_BUTTON)) {
        Event(descriptor, argument);
      } else if (IsTable(descriptor, PAGE_KIND_BYTE_VALUE_EVENTS)) {
        auto *value = static_cast<PAGE_ITEM_VALUE *>(descriptor->Record);
        if (value != nullptr && value->Handler != nullptr) (void)value->Handler(descriptor, argument);
      }
      return;
    case GUI_CALLBACK_EDITING_STARTED:
      if (descriptor->Source == PAGE_SOURCE_TABLE && descriptor->Kind >= PAGE_KIND_PICKER_YEAR &&
          descriptor->Kind <= PAGE_KIND_PICKER_SECOND) {
        // The handler gets the address of a zero word in place of the widget's argument; what it
        // writes there is dropped.
        UINT32 scratch = 0;
        Event(descriptor, &scratch);
      }
      return;
    case GUI_CALLBACK_LABEL_CLICKED: LabelClicked(descriptor); return;
    default: Key(descriptor, event, argument); return;
  }
}
