// The menu bar: the top-level pages as tabs on one row, shown a screenful
// at a time, switched with Left and Right.
#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "hii_strings.h"
#include "page_info.h"
#include "question_controls.h"
#include "question_services.h"

constexpr CHAR16 kLeftMark = 0x25C4;
constexpr CHAR16 kRightMark = 0x25BA;

static EFI_STATUS MenuCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(MENU_BAR), &gControlMethods, &gMenuMethods);
}

static EFI_STATUS MenuDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  gControlMethods.Destroy(object, FALSE);
  FreePoolAndClear(&reinterpret_cast<MENU_BAR *>(object)->Tabs);
  if (freeRecord) {
    FreePoolAndClear(&object);
  }
  return EFI_SUCCESS;
}

// A foreign form set's top page is normally reached from the page the
// graphical setup puts it under; while it still hangs under the root (no
// such page was named, as in the text setup) it would be unreachable, so
// it is offered as a tab of its own.
static BOOLEAN IsTabPage(UINT32 number, const PAGE_INFO *page) {
  if (number == 0 || page->HiiHandle == 0 || page->HiiHandle == PAGE_HANDLE_REPLACED || page->ParentPage != 0) {
    return FALSE;
  }
  return (page->Flags & PAGE_FLAG_TOP_LEVEL) == 0 || (page->Flags & PAGE_FLAG_FOREIGN_FORMSET) != 0;
}

// The selected tab is the bar's own page, or on a sub-page the tab of its
// top-level page. Each tab page has a bar of its own that keeps the tab it
// switched to, so the bar comes back to its own tab whenever it is used
// again; else Left and Right would step from the wrong tab.
static VOID SelectOwnTab(MENU_BAR *menu) {
  const UINT32 pages = FinishedPageCount();
  UINT32 own = menu->Control.ControlInfo.PageNumber;
  PAGE_INFO *page = nullptr;
  menu->InSubPage = 0;
  if (!EFI_ERROR(GetPageRecord(own, &page)) && page != nullptr && page->ParentPage != 0) {
    for (UINT32 depth = 0; depth < pages && page->ParentPage != 0; depth++) {
      own = page->ParentPage;
      if (EFI_ERROR(GetPageRecord(own, &page)) || page == nullptr) {
        break;
      }
    }
    menu->InSubPage = 1;
  }
  for (UINT16 i = 0; i < menu->TabCount; i++) {
    if (menu->Tabs[i].PageNumber == own) {
      menu->Selected = i;
    }
  }
}

static EFI_STATUS MenuInitialize(OBJECT *object, VOID *data) {
  EFI_STATUS status = gControlMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  MENU_BAR *menu = reinterpret_cast<MENU_BAR *>(object);
  FreePoolAndClear(&menu->Tabs);
  menu->Selected = 0;
  menu->TabCount = 0;
  menu->InSubPage = 0;
  const UINT32 pages = FinishedPageCount();
  if (pages != 0) {
    menu->Tabs = static_cast<MENU_TAB *>(AllocZeroedPool(pages * sizeof(MENU_TAB)));
    if (menu->Tabs == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  for (UINT32 number = 0; number < pages; number++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &page)) || page == nullptr || !IsTabPage(number, page)) {
      continue;
    }
    MENU_TAB &tab = menu->Tabs[menu->TabCount++];
    tab.HiiHandle = page->HiiHandle;
    tab.PageNumber = static_cast<UINT16>(number);
    tab.TitleId = page->TitleId;
  }
  SelectOwnTab(menu);
  CONTROL_INFO &info = menu->Control.ControlInfo;
  if (info.HelpId == 0) {
    info.HelpId = GetIfrHelpId(ControlOpCode(&menu->Control));
  }
  menu->Control.HasFocus = 0;
  UINT8 c3 = 0, c4 = 0, c14 = 0, c15 = 0;
  (void)GetControlColors(nullptr, nullptr, &c3, &c4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, &c14, &c15);
  menu->FocusBackground = c3;
  menu->FocusForeground = c4;
  menu->Control.Foreground = c14;
  menu->Control.Background = c15;
  return EFI_SUCCESS;
}

// A tab's title, cut to width - 5 cells plus "..." when wider than
// width - 2; *cut tells whether it was.
static CHAR16 *TabTitle(const MENU_BAR *menu, const MENU_TAB &tab, BOOLEAN *cut) {
  *cut = FALSE;
  CHAR16 *title = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(tab.HiiHandle), tab.TitleId, nullptr);
  if (title == nullptr) {
    return DuplicateString(u" ");
  }
  const UINTN width = menu->TabAreaWidth;
  if (StringCells(title) + 2 > width) {
    CHAR16 *shorter = CutWithEllipsis(title, width > 2 ? width - 2 : 0);
    FreePoolAndClear(&title);
    *cut = TRUE;
    return shorter;
  }
  return title;
}

static UINTN TabCells(const MENU_BAR *menu, const MENU_TAB &tab) {
  BOOLEAN cut = FALSE;
  CHAR16 *title = TabTitle(menu, tab, &cut);
  UINTN cells = StringCells(title) + 2;
  FreePoolAndClear(&title);
  return cells;
}

static EFI_STATUS MenuDraw(OBJECT *object) {
  MENU_BAR *menu = reinterpret_cast<MENU_BAR *>(object);
  CONTROL *c = &menu->Control;
  const UINT8 condition = EvaluateControlCondition(&c->ControlInfo);
  if (condition != COND_SHOWN && condition != COND_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  SelectOwnTab(menu);
  const UINT8 normal = ControlAttribute(c);
  const UINT8 focused = static_cast<UINT8>(menu->FocusForeground | menu->FocusBackground);
  const UINTN width = menu->TabAreaWidth;
  CHAR16 *blank = static_cast<CHAR16 *>(AllocZeroedPool((width + 3) * sizeof(CHAR16)));
  if (blank == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN i = 0; i < width + 2; i++) {
    blank[i] = u' ';
  }
  DrawString(c->Left, c->Top, blank, normal);
  FreePoolAndClear(&blank);
  // Group the tabs into screens; find the one that holds the selection.
  const UINTN room = width > 2 ? width - 2 : 0;
  UINT16 first = 0, screenFirst = 0, screenEnd = menu->TabCount;
  UINTN used = 0;
  BOOLEAN found = FALSE;
  for (UINT16 i = 0; i < menu->TabCount; i++) {
    const UINTN cells = TabCells(menu, menu->Tabs[i]);
    if (i != first && used + cells > room) {
      if (found) {
        screenEnd = i;
        break;
      }
      first = i;
      used = 2;  // the left triangle of a later screen
    }
    used += cells;
    if (i == menu->Selected) {
      found = TRUE;
      screenFirst = first;
    }
  }
  const BOOLEAN earlier = screenFirst != 0, later = screenEnd < menu->TabCount;
  UINTN column = c->Left + 1;
  if (earlier && !menu->InSubPage) {
    const CHAR16 mark[3] = {kLeftMark, u' ', 0};
    DrawString(c->Left, c->Top, mark, normal);
    column = c->Left + 2;
  }
  for (UINT16 i = screenFirst; i < screenEnd; i++) {
    BOOLEAN cut = FALSE;
    CHAR16 *title = TabTitle(menu, menu->Tabs[i], &cut);
    if (title == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    const UINTN cells = StringCells(title);
    const BOOLEAN selected = i == menu->Selected;
    if (selected || !menu->InSubPage) {
      // Sized by characters, not cells: a title can measure fewer cells
      // than it holds characters.
      CHAR16 *padded = static_cast<CHAR16 *>(AllocZeroedPool((StringLength(title) + 3) * sizeof(CHAR16)));
      if (padded != nullptr) {
        UINTN n = 0;
        padded[n++] = u' ';
        for (UINTN k = 0; title[k] != 0; k++) {
          padded[n++] = title[k];
        }
        padded[n++] = u' ';
        DrawString(column, c->Top, padded, selected ? focused : normal);
        FreePoolAndClear(&padded);
      }
    }
    FreePoolAndClear(&title);
    column += cells + 2;
    if (cut) {
      break;
    }
  }
  if (later && !menu->InSubPage) {
    const CHAR16 mark[2] = {kRightMark, 0};
    const UINTN columns = ScreenColumnsInUse();
    DrawString(columns != 0 ? columns - 1 : 0, c->Top, mark, normal);
  }
  MarkScreenRowsDirty(c->Top, c->Top);
  return condition == COND_GRAYED_OUT ? static_cast<EFI_STATUS>(COND_GRAYED_OUT) : EFI_SUCCESS;
}

static EFI_STATUS MenuHandleAction(OBJECT *object, ACTION_DATA *action) {
  MENU_BAR *menu = reinterpret_cast<MENU_BAR *>(object);
  if (action == nullptr || action->Source != ACTION_SOURCE_KEY || (CurrentPageFlags() & PAGE_FLAG_MODAL) != 0) {
    return EFI_UNSUPPORTED;
  }
  const ENGINE_ACTION_CODE code = MapKeyToAction(&action->Event.Key);
  if (code != ENGINE_ACTION_LEFT && code != ENGINE_ACTION_RIGHT) {
    return EFI_UNSUPPORTED;
  }
  SelectOwnTab(menu);
  if (menu->InSubPage || menu->TabCount == 0) {
    return EFI_SUCCESS;
  }
  if (code == ENGINE_ACTION_LEFT) {
    menu->Selected = static_cast<UINT16>(menu->Selected == 0 ? menu->TabCount - 1 : menu->Selected - 1);
  } else {
    menu->Selected = static_cast<UINT16>(menu->Selected + 1 >= menu->TabCount ? 0 : menu->Selected + 1);
  }
  OBJECT *o = &menu->Control.Object;
  CONTROL_CALLBACK_DATA *cookie = static_cast<CONTROL_CALLBACK_DATA *>(o->Cookie);
  if (cookie != nullptr) {
    cookie->Index = menu->Tabs[menu->Selected].PageNumber;
  }
  if (o->Callback != nullptr) {
    o->Callback(o->Container, o, cookie);
  }
  return EFI_SUCCESS;
}

static EFI_STATUS MenuSetFocus(CONTROL *control, BOOLEAN focus) {
  if (focus && control->HasFocus) {
    return EFI_SUCCESS;
  }
  control->HasFocus = focus ? 1 : 0;
  return EFI_SUCCESS;
}

static EFI_STATUS MenuSetWidth(MENU_BAR *menu, UINT16 width) {
  menu->TabAreaWidth = static_cast<UINT16>(width > 2 ? width - 2 : 0);
  return EFI_SUCCESS;
}

static EFI_STATUS MenuSetDimensions(CONTROL *control, UINT16 width, UINT16 height) {
  MenuSetWidth(reinterpret_cast<MENU_BAR *>(control), width);
  return gControlMethods.SetDimensions(control, static_cast<UINT16>(width > 2 ? width - 2 : 0), height);
}

MENU_METHODS gMenuMethods = {{
                                 {MenuCreate, MenuDestroy, MenuInitialize, MenuDraw, MenuHandleAction,
                                  InheritSetCallback},
                                 MenuSetFocus,
                                 InheritSetPosition,
                                 MenuSetDimensions,
                                 InheritSetAttributes,
                                 ControlHeightUnsupported,
                             },
                             MenuSetWidth};
