// Seam for the advanced-mode menu (see advanced_menu_seams.h).
#include "advanced_menu_seams.h"

#include "board_page_tables.h"
#include "display_texts.h"
#include "engine_pages.h"
#include "engine_utility.h"
#include "form_seams.h"
#include "form_tables.h"
#include "gui_application.h"
#include "page_engine.h"
#include "page_kinds.h"
#include "value_converters.h"
#include "view_node.h"
#include "widget.h"
#include "widget_factory.h"

PAGE_NODE *gAdvancedModeRoot;
UINT16 gSelectedTabFormId;
BOOLEAN gBreadcrumbMode;
UINT32 gBreadcrumbMaxDepth;
BOOLEAN gAdvancedBackFlag;
PAGE_ITEM_DESCRIPTOR *gAdvancedReturnItem;

namespace {

constexpr UINT32 kTabBarKey = 30744;
constexpr UINT32 kTabKey = 30745;
constexpr UINT32 kPageAreaKey = 30747;
constexpr UINT32 kFormPageKey = 30748;
constexpr UINT32 kFormBodyKey = 30750;
constexpr UINT32 kHelpKey = 30753;
// The root form and the hidden form of the setup form set never get tabs.
constexpr UINT16 kRootForm = 10001;
constexpr UINT16 kHiddenForm = 10005;

// The built form pages by engine page number (one slot a page).
PAGE_NODE **gBuiltPages;
UINT32 gBuiltPageCount;
PAGE_NODE *gHelpNode;

BOOLEAN Usable(const PAGE_INFO *page) {
  return page != nullptr && page->HiiHandle != 0 && page->HiiHandle != PAGE_HANDLE_REPLACED;
}

// The board's top pages, then the top page of each other form set.
BOOLEAN IsTabPage(const PAGE_INFO *page) {
  if (!Usable(page) || page->ParentPage != 0) return FALSE;
  if ((page->Flags & PAGE_FLAG_TOP_LEVEL) != 0) return (page->Flags & PAGE_FLAG_FOREIGN_FORMSET) != 0;
  EFI_GUID guid;
  BOOLEAN setupFormSet = !PageFormSetGuid(page, &guid) || guid == SETUP_FORMSET_GUID;
  return !(setupFormSet && (page->FormId == kRootForm || page->FormId == kHiddenForm));
}

// A form set's top page (the roots of foreign form sets): the tabs when
// no page qualifies as a tab of its own.
BOOLEAN IsFormSetRoot(const PAGE_INFO *page) {
  return Usable(page) && (page->Flags & PAGE_FLAG_TOP_LEVEL) != 0 && page->FormId != kRootForm;
}

EFI_STATUS TabActivated(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *) {
  const PAGE_ITEM_TAB *tab = static_cast<const PAGE_ITEM_TAB *>(descriptor->Record);
  PAGE_INFO *page = nullptr;
  FORM_REFERENCE reference = {tab->FormId, tab->FormSet};
  if (EFI_ERROR(FindPageByFormIdAndGuid(&reference, &page))) return EFI_NOT_FOUND;
  return OpenAdvancedPage(page->PageNumber) != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS AddTab(PAGE_NODE *bar, const PAGE_INFO *page) {
  auto *tab = static_cast<PAGE_ITEM_TAB *>(AllocZeroedPool(sizeof(PAGE_ITEM_TAB)));
  if (tab == nullptr) return EFI_OUT_OF_RESOURCES;
  tab->FormId = page->FormId;
  if (!PageFormSetGuid(page, &tab->FormSet)) tab->FormSet = EFI_GUID{};
  tab->Handler = TabActivated;
  PAGE_NODE *node = NewPageNode(GUI_ITEM_BUTTON, PAGE_SOURCE_TABLE, PAGE_KIND_TAB, tab);
  if (node == nullptr) {
    FreePoolAndClear(&tab);
    return EFI_OUT_OF_RESOURCES;
  }
  node->Descriptor->OwnsRecord = 1;
  node->ValueType = GUI_VALUE_STRING;
  node->KeyId = kTabKey;
  node->HasAction = 1;
  node->RefreshLevel = REFRESH_RELOAD;
  AppendPageNode(bar, node);
  return EFI_SUCCESS;
}

EFI_STATUS AddTabs(PAGE_NODE *bar) {
  UINT32 count = FinishedPageCount();
  UINT32 added = 0;
  for (int pass = 0; pass < 2 && added == 0; pass++) {
    for (UINT32 n = 1; n < count; n++) {
      PAGE_INFO *page = nullptr;
      if (EFI_ERROR(GetPageRecord(n, &page))) continue;
      if (!(pass == 0 ? IsTabPage(page) : IsFormSetRoot(page))) continue;
      EFI_STATUS status = AddTab(bar, page);
      if (EFI_ERROR(status)) return status;
      added++;
    }
  }
  return EFI_SUCCESS;
}

// The page of a page number: a page container with the body of its rows.
PAGE_NODE *BuildFormPage(PAGE_INFO *record) {
  PAGE_NODE *page = NewPageNode(GUI_ITEM_PAGE_CONTAINER, PAGE_SOURCE_ENGINE, ENGINE_KIND_FORM_PAGE, record);
  PAGE_NODE *body = NewPageNode(GUI_ITEM_VERTICAL_LIST, PAGE_SOURCE_ENGINE, ENGINE_KIND_FORM_BODY, record);
  if (page == nullptr || body == nullptr) {
    FreePageTree(page);
    FreePageTree(body);
    return nullptr;
  }
  page->KeyId = kFormPageKey;
  body->KeyId = kFormBodyKey;
  AppendPageNode(page, body);
  for (UINT32 i = 0; i < record->ControlCount; i++) {
    CONTROL_INFO *control = GetPageControl(record, i);
    if (control == nullptr) continue;
    DYNAMIC_LIST_INFO info = GetDynamicListInfo(control);
    PAGE_NODE *cursor = body;
    EFI_STATUS status = info.Element == DYNAMIC_ELEMENT_TEMPLATE && info.Record != nullptr
                            ? ExpandDynamicControl(&cursor, control, info, TRUE)
                            : BuildControlRow(body, control);
    if (EFI_ERROR(status)) {
      FreePageTree(page);
      return nullptr;
    }
  }
  ApplyPageProperties(page, gAdvancedMenuStyle);
  return page;
}

// The first row item that takes input: the value, else the prompt.
PAGE_ITEM_DESCRIPTOR *FirstFocusItem(PAGE_NODE *page) {
  PAGE_NODE *body = page != nullptr ? page->FirstChild : nullptr;
  for (PAGE_NODE *row = body != nullptr ? body->FirstChild : nullptr; row != nullptr; row = row->Next) {
    for (PAGE_NODE *item = row->FirstChild; item != nullptr; item = item->Next) {
      if (NodeTakesInput(item)) return item->Descriptor;
    }
  }
  return nullptr;
}

VOID ShowHelpOf(CONTROL_INFO *control) {
  if (gHelpNode == nullptr || !HasDescriptor(gHelpNode->Descriptor)) return;
  gHelpNode->Descriptor->Record = control;
  VOID *text = nullptr;
  UINT32 length = 0;
  BOOLEAN hasHelp = !EFI_ERROR(GetControlDisplayText(gHelpNode->Descriptor, &text, &length));
  FreePoolAndClear(&text);
  CWidget *widget = static_cast<CWidget *>(gHelpNode->Widget);
  if (!hasHelp && widget != nullptr) {
    // A question without help leaves the line empty, not the help before.
    widget->SetValue(AllocZeroedPool(sizeof(CHAR16)), sizeof(CHAR16));
    return;
  }
  RaiseRefreshLevel(gHelpNode, REFRESH_VALUE);
  RedrawPageTree(gHelpNode);
}

// Set when the focus lists were emptied: the root's views join them again.
BOOLEAN gRegisterFocusAgain;

VOID RegisterFocus(PAGE_NODE *node) {
  if (node == nullptr) return;
  if (node->Widget != nullptr && node->ItemType != GUI_ITEM_BARE_VIEW) {
    static_cast<CWidget *>(node->Widget)->UpdateFocusRegistration();
  }
  for (PAGE_NODE *child = node->FirstChild; child != nullptr; child = child->Next) RegisterFocus(child);
}

// Puts `page` alone into the page area; the page left behind keeps its
// nodes (and is freed with the menu) but loses its widgets.
VOID PlaceInPageArea(PAGE_NODE *page) {
  PAGE_NODE *area = FindPageNodeByKey(gAdvancedModeRoot, kPageAreaKey);
  if (area == nullptr) return;
  PAGE_NODE *shown = area->FirstChild;
  if (shown == page) return;
  if (shown != nullptr) {
    // The focus lists and the pointer forget the views that go.
    CGuiApplication *app = CGuiApplication::GetInstance();
    if (app != nullptr) {
      app->CancelPointerCapture();
      app->ClearFocusLists();
      app->ResetPointerHover();
    }
    HidePageTree(shown);
    (void)UnlinkPageNode(area, shown);
    gRegisterFocusAgain = TRUE;
  }
  AppendPageNode(area, page);
  if (area->Widget != nullptr) {
    CreatePageWidgets(page);
    InitPageWidgets(page, 1);
    InitPageWidgets(page, 2);
  }
}

BOOLEAN GrowBuiltPages(UINT32 pageNumber) {
  if (pageNumber < gBuiltPageCount) return TRUE;
  UINT32 count = pageNumber + 1;
  VOID *grown = ReallocBuffer(gBuiltPages, gBuiltPageCount * sizeof(PAGE_NODE *), count * sizeof(PAGE_NODE *));
  if (grown == nullptr) return FALSE;
  gBuiltPages = static_cast<PAGE_NODE **>(grown);
  for (UINT32 i = gBuiltPageCount; i < count; i++) gBuiltPages[i] = nullptr;
  gBuiltPageCount = count;
  return TRUE;
}

// The page whose tab a page belongs to.
const PAGE_INFO *TabPageOf(const PAGE_INFO *page) {
  for (UINT32 guard = 0; page != nullptr && guard < 64; guard++) {
    if (IsTabPage(page) || (page->ParentPage == 0)) return page;
    PAGE_INFO *parent = nullptr;
    if (EFI_ERROR(GetPageRecord(page->ParentPage, &parent))) break;
    page = parent;
  }
  return page;
}

// The form set of the selected tab: other drivers' form sets often share
// form ids.
EFI_GUID gSelectedTabFormSet;

BOOLEAN IsSelectedTab(const PAGE_NODE *tab) {
  const PAGE_ITEM_TAB *record = static_cast<const PAGE_ITEM_TAB *>(tab->Descriptor->Record);
  return record->FormId == gSelectedTabFormId && record->FormSet == gSelectedTabFormSet;
}

PAGE_ITEM_DESCRIPTOR *SelectedTabItem() {
  PAGE_NODE *bar = FindPageNodeByKey(gAdvancedModeRoot, kTabBarKey);
  for (PAGE_NODE *tab = bar != nullptr ? bar->FirstChild : nullptr; tab != nullptr; tab = tab->Next) {
    if (IsSelectedTab(tab)) return tab->Descriptor;
  }
  return nullptr;
}

}  // namespace

EFI_STATUS BuildAdvancedMenu() {
  if (gAdvancedModeRoot != nullptr) return EFI_SUCCESS;
  PAGE_NODE *root = BuildPageFromTable(gAdvancedMenuPage, gAdvancedMenuPageKinds, gAdvancedMenuStyle);
  if (root == nullptr) return EFI_OUT_OF_RESOURCES;
  PAGE_NODE *bar = FindPageNodeByKey(root, kTabBarKey);
  PAGE_NODE *help = NewPageNode(GUI_ITEM_LABEL, PAGE_SOURCE_ENGINE, ENGINE_KIND_HELP, nullptr);
  if (bar == nullptr || help == nullptr || EFI_ERROR(AddTabs(bar))) {
    FreePageTree(help);
    FreePageTree(root);
    return EFI_OUT_OF_RESOURCES;
  }
  help->ValueType = GUI_VALUE_STRING;
  help->KeyId = kHelpKey;
  AppendPageNode(root, help);
  ApplyPageProperties(root, gAdvancedMenuStyle);
  gFormPageStyle = gAdvancedMenuStyle;
  gAdvancedModeRoot = root;
  gHelpNode = help;
  return EFI_SUCCESS;
}

PAGE_NODE *FindAdvancedPageNode(UINT32 pageNumber) {
  return pageNumber < gBuiltPageCount ? gBuiltPages[pageNumber] : nullptr;
}

PAGE_NODE *OpenAdvancedPage(UINT32 pageNumber) {
  PAGE_INFO *record = nullptr;
  if (gAdvancedModeRoot == nullptr || pageNumber == 0 || EFI_ERROR(GetPageRecord(pageNumber, &record)) ||
      !Usable(record)) {
    return nullptr;
  }
  PAGE_NODE *page = FindAdvancedPageNode(pageNumber);
  if (page == nullptr) {
    if (!GrowBuiltPages(pageNumber)) return nullptr;
    page = BuildFormPage(record);
    if (page == nullptr) return nullptr;
    gBuiltPages[pageNumber] = page;
  }
  PlaceInPageArea(page);
  gCurrentTabPage = page;
  gCurrentPage = gAdvancedModeRoot;
  gCurrentPageId = pageNumber;
  gCurrentEnginePage = pageNumber;
  const PAGE_INFO *tabPage = TabPageOf(record);
  gSelectedTabFormId = tabPage != nullptr ? tabPage->FormId : 0;
  if (tabPage == nullptr || !PageFormSetGuid(tabPage, &gSelectedTabFormSet)) gSelectedTabFormSet = EFI_GUID{};
  RefreshDynamicFormRows(page, record);
  RefreshDependentControls(page);
  gCurrentItem = FirstFocusItem(page);
  ShowHelpOf(HasDescriptor(gCurrentItem) ? static_cast<CONTROL_INFO *>(gCurrentItem->Record) : nullptr);
  SelectCurrentTab();
  if (gRegisterFocusAgain) {
    RegisterFocus(gAdvancedModeRoot);
    gRegisterFocusAgain = FALSE;
  }
  // A page without a row that takes input leaves the focus on its tab, where
  // Left and Right go on from.
  GoToPage(gAdvancedModeRoot, gCurrentItem != nullptr ? gCurrentItem : SelectedTabItem());
  return page;
}

VOID SelectCurrentTab() {
  PAGE_NODE *bar = FindPageNodeByKey(gAdvancedModeRoot, kTabBarKey);
  for (PAGE_NODE *tab = bar != nullptr ? bar->FirstChild : nullptr; tab != nullptr; tab = tab->Next) {
    RaiseRefreshLevel(tab, REFRESH_STATE);
    CWidget *widget = static_cast<CWidget *>(tab->Widget);
    CViewNode *view = widget != nullptr ? widget->GetView() : nullptr;
    if (view == nullptr) continue;
    BOOLEAN selected = IsSelectedTab(tab);
    view->SetOnActivePath(selected ? 1 : 0);
    widget->RefreshActivePathFlag();
    // Left and Right move the strip on from the selected tab, however it
    // was selected.
    CViewNode *strip = selected ? NodeView(bar) : nullptr;
    if (strip != nullptr) strip->SetActiveChild(view);
  }
}

EFI_STATUS AdvancedRowHandler(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *argument) {
  // The row reports a null argument as it gains the focus.
  if (!HasDescriptor(descriptor) || argument != nullptr) return EFI_SUCCESS;
  ShowHelpOf(static_cast<CONTROL_INFO *>(descriptor->Record));
  return EFI_SUCCESS;
}

VOID RefreshMainTrees() {
  if (gAdvancedModeRoot != nullptr && gAdvancedModeRoot->Widget != nullptr) RefreshPageValues(gAdvancedModeRoot);
}

VOID AdvancedMenuUpdate() {}

VOID FreeAdvancedMenu() {
  PAGE_NODE *area = FindPageNodeByKey(gAdvancedModeRoot, kPageAreaKey);
  PAGE_NODE *shown = area != nullptr ? area->FirstChild : nullptr;
  for (UINT32 i = 0; i < gBuiltPageCount; i++) {
    if (gBuiltPages[i] != nullptr && gBuiltPages[i] != shown) FreePageTree(gBuiltPages[i]);
  }
  FreePoolAndClear(&gBuiltPages);
  gBuiltPageCount = 0;
  FreePageTree(gAdvancedModeRoot);
  gAdvancedModeRoot = nullptr;
  gHelpNode = nullptr;
  gSelectedTabFormId = 0;
  gSelectedTabFormSet = EFI_GUID{};
  gAdvancedBackFlag = FALSE;
  gAdvancedReturnItem = nullptr;
}
