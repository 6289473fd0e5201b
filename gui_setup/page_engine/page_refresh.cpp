// Refresh levels: applied and cleared over a tree, raised by the value and
// condition refreshes (see page_engine.h).
#include <cstring>

#include "advanced_menu_seams.h"
#include "display_texts.h"
#include "engine_pages.h"
#include "engine_utility.h"
#include "form_seams.h"
#include "gui_application.h"
#include "page_engine.h"
#include "page_kinds.h"
#include "start_page_seams.h"
#include "view_node.h"
#include "widget.h"
#include "widget_factory.h"

// Refreshing takes two steps. The value and condition functions compare or fetch control states
// and texts, keep them in the descriptors and raise the nodes' refresh levels, which changes
// nothing on the screen. RedrawPageTree then walks the tree, brings each marked widget up to date
// and sets the level back to none. RefreshAfterValueChange runs both steps for the current page,
// while OpenFormPage leaves the second one to GoToPage.
PAGE_NODE *gFormPageList;
PAGE_NODE **gExcludedFormPages;
UINT32 gExcludedFormPageCount;
UINT8 gTimedRefreshOn = 1;
UINT8 gValueChangeInProgress;

namespace {

constexpr UINT32 kFormPageBoundKey = 0x1003;

BOOLEAN IsEngine(const PAGE_NODE *node) {
  return node != nullptr && HasDescriptor(node->Descriptor) && node->Descriptor->Source == PAGE_SOURCE_ENGINE;
}

// Kind numbers are compared only after the source check, so an item of another source never
// matches.
BOOLEAN OfKind(const PAGE_NODE *node, UINT32 kind) { return IsEngine(node) && node->Descriptor->Kind == kind; }

// Replaces the descriptor's kept display text by a new one.
VOID KeepDisplayText(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *text, UINT32 length) {
  // The old text goes first, then the descriptor owns the new one; the caller must not free it
  // afterwards.
  FreePoolAndClear(&descriptor->DisplayText);
  descriptor->DisplayText = text;
  descriptor->DisplayLength = length;
}

// A descriptor that has no text yet never counts as the same, so its first fetch is a change. Two
// empty texts are equal without their bytes being read.
BOOLEAN SameText(const PAGE_ITEM_DESCRIPTOR *descriptor, const VOID *text, UINT32 length) {
  return descriptor->DisplayText != nullptr && descriptor->DisplayLength == length &&
         (length == 0 || memcmp(descriptor->DisplayText, text, length) == 0);
}

}  // namespace

// Clears the node pointers only. A view left in the page layer could still be found by its
// identity, which is why HidePageTree removes the view first.
VOID ForgetPageWidgets(PAGE_NODE *node) {
  if (node == nullptr) return;
  node->Widget = nullptr;
  for (PAGE_NODE *child = node->FirstChild; child != nullptr; child = child->Next) ForgetPageWidgets(child);
}

// Only the top node's view is detached; the nodes below just lose their pointers, so their views
// have to hang under that one.
VOID HidePageTree(PAGE_NODE *node) {
  if (node == nullptr) return;
  CViewNode *view = NodeView(node);
  if (view != nullptr) {
    if (CViewNode *parent = view->GetParent()) {
      parent->RemoveChild(view);
    } else if (node->ItemType == GUI_ITEM_BARE_VIEW) {
      view->Release();
    }
  }
  ForgetPageWidgets(node);
}

// Children are visited even when the node itself is at no level, so a marked value under an
// unmarked row is still reached.
VOID RedrawPageTree(PAGE_NODE *node) {
  if (node == nullptr) return;
  UINT8 level = node->RefreshLevel;
  switch (level) {
    case REFRESH_STATE: UpdateNodeState(node); break;
    case REFRESH_VALUE:
      // A node holds one level, so the higher hides the lower: a child raised to 1 for its state
      // and then to 2 for its text keeps only 2. The state is therefore applied here too.
      UpdateNodeValue(node);
      UpdateNodeState(node);
      break;
    case REFRESH_RELOAD: ReloadNodeWidget(node); break;
    case REFRESH_RECREATE: {
      CGuiApplication *app = CGuiApplication::GetInstance();
      if (app != nullptr) {
        // In a page switch GoToPage has already emptied the lists; doing it again would lose the
        // widgets registered earlier in this walk.
        if (!gPageSwitchPending) app->ClearFocusLists();
        app->ResetPointerHover();
      }
      HidePageTree(node);
      CreatePageWidgets(node);
      InitPageWidgets(node, 1);
      InitPageWidgets(node, 2);
      break;
    }
    default: break;
  }
  node->RefreshLevel = REFRESH_NONE;
  // The whole subtree has just been built anew, so the walk does not go below it.
  if (level == REFRESH_RECREATE) return;
  // Unmarked widgets still have to enter the lists emptied by the switch. A bare view is left out
  // because it is no CWidget and the cast would be wrong.
  if (level == REFRESH_NONE && gPageSwitchPending && node->Widget != nullptr && node->ItemType != GUI_ITEM_BARE_VIEW) {
    static_cast<CWidget *>(node->Widget)->UpdateFocusRegistration();
  }
  for (PAGE_NODE *child = node->FirstChild; child != nullptr; child = child->Next) RedrawPageTree(child);
}

VOID RefreshPageValues(PAGE_NODE *node) {
  if (node == nullptr) return;
  if (node->DataType != 0) RaiseRefreshLevel(node, REFRESH_RELOAD);
  if (node->ItemType == GUI_ITEM_SETUP_ROW) RaiseRefreshLevel(node, REFRESH_RELOAD);
  if (node->ItemType == GUI_ITEM_SETUP_PAGE_CONTAINER && node->RefreshLevel == REFRESH_NONE) {
    node->RefreshLevel = REFRESH_STATE;
  }
  if (node->ValueType != 0 && HasDescriptor(node->Descriptor)) {
    VOID *text = nullptr;
    UINT32 length = 0;
    // A failed or empty fetch keeps the old text. A good one is taken without comparison, and a
    // node already at reload level stays there.
    if (!EFI_ERROR(GetControlDisplayText(node->Descriptor, &text, &length)) && length != 0) {
      KeepDisplayText(node->Descriptor, text, length);
      RaiseRefreshLevel(node, REFRESH_VALUE);
    } else {
      FreePoolAndClear(&text);
    }
  }
  for (PAGE_NODE *child = node->FirstChild; child != nullptr; child = child->Next) RefreshPageValues(child);
}

VOID MarkOptionNodesForRebuild(PAGE_NODE *node) {
  if (node == nullptr) return;
  if (node->DataType != 0 && node->KeyId == ROW_KEY_ONE_OF_VALUE) RaiseRefreshLevel(node, REFRESH_RELOAD);
  for (PAGE_NODE *child = node->FirstChild; child != nullptr; child = child->Next) MarkOptionNodesForRebuild(child);
}

VOID MarkEditRowsForRebuild(PAGE_NODE *node) {
  if (node == nullptr) return;
  if (node->DataType != 0 && node->KeyId == ROW_KEY_EDIT_VALUE) {
    RaiseRefreshLevel(node, REFRESH_RELOAD);
    // The parent is marked as well, at the lower value level; a root's null parent is ignored.
    RaiseRefreshLevel(node->Parent, REFRESH_VALUE);
  }
  for (PAGE_NODE *child = node->FirstChild; child != nullptr; child = child->Next) MarkEditRowsForRebuild(child);
}

PAGE_NODE *FindFormBodyNode(PAGE_NODE *node) {
  if (node == nullptr) return nullptr;
  if (OfKind(node, ENGINE_KIND_FORM_BODY)) return node;
  for (PAGE_NODE *child = node->FirstChild; child != nullptr; child = child->Next) {
    CViewNode *view = NodeView(child);
    // Hidden branches are passed over, while a child without a view is still searched.
    if (view != nullptr && !view->GetVisible()) continue;
    if (PAGE_NODE *found = FindFormBodyNode(child)) return found;
  }
  return nullptr;
}

// The row's state is handed down to its children that have a descriptor. Value texts are always
// fetched, prompt texts only with `full`.
VOID RefreshRowNode(PAGE_NODE *row, BOOLEAN full) {
  if (!OfKind(row, ENGINE_KIND_CONTROL_ROW)) return;
  UINT8 state = 0;
  GetControlState(&state, row->Descriptor);
  if (state != row->Descriptor->State) {
    row->Descriptor->State = state;
    RaiseRefreshLevel(row, REFRESH_STATE);
  }
  for (PAGE_NODE *child = row->FirstChild; child != nullptr; child = child->Next) {
    if (!HasDescriptor(child->Descriptor)) continue;
    if (child->Descriptor->State != state) {
      child->Descriptor->State = state;
      RaiseRefreshLevel(child, REFRESH_STATE);
    }
    UINT32 kind = child->Descriptor->Kind;
    if (kind != ENGINE_KIND_VALUE && !(full && kind == ENGINE_KIND_PROMPT)) continue;
    VOID *text = nullptr;
    UINT32 length = 0;
    if (EFI_ERROR(GetControlDisplayText(child->Descriptor, &text, &length))) continue;
    if (!SameText(child->Descriptor, text, length)) {
      KeepDisplayText(child->Descriptor, text, length);
      RaiseRefreshLevel(child, REFRESH_VALUE);
      // The descriptor now owns the text, so the free below must not be reached.
      continue;
    }
    FreePoolAndClear(&text);
    // Unchanged, a one-of still gets its options built again.
    if (child->KeyId == ROW_KEY_ONE_OF_VALUE) child->RefreshLevel = REFRESH_RELOAD;
  }
}

VOID RefreshDependentControls(PAGE_NODE *node) {
  if (node == nullptr) return;
  PAGE_NODE *body = OfKind(node, ENGINE_KIND_FORM_PAGE) ? FindFormBodyNode(node) : node;
  // Also ends the call when a form page has no visible body, as the search then gave null.
  if (!IsEngine(body)) return;
  for (PAGE_NODE *child = body->FirstChild; child != nullptr; child = child->Next) RefreshRowNode(child, TRUE);
}

VOID RefreshAllPageRoots() {
  PAGE_NODE *pages[] = {gStartPage, gBootPriorityPage, gBootOverridePage};
  for (PAGE_NODE *page : pages) {
    if (page != nullptr && page->Widget != nullptr) RefreshPageValues(page);
  }
  RefreshMainTrees();
}

VOID RefreshAfterValueChange() {
  if (gPendingPageSwitch) {
    RefreshAllPageRoots();
    gPendingPageSwitch = 0;
  } else if (gCurrentPage != nullptr) {
    // The advanced root shows its form through the current tab page; other pages hold it as their
    // first child.
    RefreshDependentControls(gCurrentPage == gAdvancedModeRoot ? gCurrentTabPage : gCurrentPage->FirstChild);
  }
  RedrawPageTree(gCurrentPage);
}

VOID OpenFormPage(PAGE_NODE *page, const PAGE_INFO *record) {
  if (page == nullptr || record == nullptr) return;
  gCurrentPage = page;
  gCurrentPageId = record->PageNumber;
  gCurrentEnginePage = record->PageNumber;
  // The page's own descriptor is the default focus, kept when no child below names the record's
  // form.
  gCurrentItem = page->Descriptor;
  RefreshDependentControls(page->FirstChild);
  RefreshDynamicFormRows(page, record);
  PAGE_NODE *bound = FindPageNodeByKey(page, kFormPageBoundKey);
  for (PAGE_NODE *child = bound != nullptr ? bound->FirstChild : nullptr; child != nullptr; child = child->Next) {
    if (!HasDescriptor(child->Descriptor) || child->Descriptor->Record == nullptr) continue;
    UINT32 formId = 0;
    // Two bytes are copied into a zeroed 32-bit value without relying on the record's alignment:
    // on a little-endian machine the bytes 1D 27 give 0x271D, form 10013.
    memcpy(&formId, child->Descriptor->Record, sizeof(UINT16));
    if (formId == record->FormId) {
      gCurrentItem = child->Descriptor;
      break;
    }
  }
  // The levels raised above reach the screen here, through the redraw in GoToPage.
  GoToPage(page, gCurrentItem);
}

VOID OpenFormPageByKey(UINT32 pageId) {
  for (PAGE_NODE *node = gFormPageList; node != nullptr; node = node->Next) {
    BOOLEAN excluded = FALSE;
    for (UINT32 i = 0; i < gExcludedFormPageCount && gExcludedFormPages != nullptr; i++) {
      excluded = excluded || gExcludedFormPages[i] == node;
    }
    if (excluded || !HasDescriptor(node->Descriptor)) continue;
    const PAGE_INFO *record = static_cast<const PAGE_INFO *>(node->Descriptor->Record);
    // Records without a usable handle are skipped and the search goes on, so a later node with the
    // same page number can still match. With no match nothing changes.
    if (record == nullptr || record->PageNumber != pageId || record->HiiHandle == 0 ||
        record->HiiHandle == PAGE_HANDLE_REPLACED) {
      continue;
    }
    OpenFormPage(node, record);
    return;
  }
}
