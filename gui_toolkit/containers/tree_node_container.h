// CTreeNodeContainer: one node of an expandable tree. A row of 23 pixels
// with its value as text, an expander image at its left and an optional
// hover image at its right; below the row, the node's child rows indented.
// Nodes are normally placed in a CVerticalListContainer, which they scroll
// as the focus moves from row to row.
#pragma once

#include "deferred_call.h"
#include "text_label.h"
#include "tree_layout.h"
#include "widget.h"

constexpr INT32 kTreeRowHeight = 23;
constexpr INT32 kTreeExpanderWidth = 20;
constexpr UINT32 kTreeFocusHighlight = 0x55FFFFFF;
constexpr UINT32 kTreeHoverHighlight = 0x33FFFFFF;
// Callback code of an activated row.
constexpr UINT32 kTreeCallbackActivate = 9;

class CTreeNodeContainer;
class CVerticalListContainer;

// Runs the node's UpdateContentHeight when its body's rows are laid out.
class CTreeHeightObserver : public CDeferredCall {
 public:
  explicit CTreeHeightObserver(CTreeNodeContainer *node) : owner(node) {}
  VOID Invoke() override;
  CTreeNodeContainer *owner;
};

class CTreeNodeContainer : public CWidget {
 public:
  explicit CTreeNodeContainer(CViewNode *parent);
  ~CTreeNodeContainer() override;

  // The frame, the focus or hover highlight, the hover image and the
  // expander.
  VOID Draw(gfx::Canvas *canvas) override;
  // The expander area toggles; the right end of the row activates.
  VOID OnClick(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnOtherButton(INT32, INT32, UINT32, CViewNode *) override {}
  VOID OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  BOOLEAN HandleAction(UINT32 action) override;
  // Scrolls the enclosing list so that the row is seen.
  VOID OnFocusGained() override;
  VOID OnFocusLost() override;
  VOID UpdateContentWidth() override;
  VOID UpdateContentHeight() override;
  VOID HandleEvent(UINT32 code) override;
  VOID ApplyProperties(const GUI_PROPERTY *list) override;
  // The value, formatted by its type, is the row's text.
  VOID SetValue(VOID *buffer, UINTN size = 0) override;
  // A node of normal state without a tree node above it is shown; every
  // other node is hidden until its parent expands; every node collapses.
  VOID SetState(INT32 newState) override;
  CViewNode *GetChildParentView() override { return bodyView; }

  VOID Expand();
  VOID Collapse();
  VOID Activate();
  // Moves the list view so that the row lines up with the visible area's
  // top (mode 1) or bottom (mode 2), at once.
  VOID ScrollListToRow(CViewNode *list, CViewNode *row, CViewNode *visible, INT32 mode);

  // Tree order over the rows that are seen; null when there is none.
  CViewNode *FindPreviousRow(BOOLEAN fromSelf);
  CViewNode *FindNextRow(BOOLEAN fromSelf);
  // The nearest ancestor node, and the nearest enclosing list.
  CTreeNodeContainer *FindTreeAncestor();
  CVerticalListContainer *FindListAncestor();
  // The live child rows (the layout's items; the label is not one).
  UINT32 ChildRows() const;
  CViewNode *ChildRow(UINT32 index) const;

  CViewNode *bodyView = nullptr;
  CTreeLayout *bodyLayout = nullptr;
  INT32 lastContentHeight = -1;
  CHAR16 *valueText = nullptr;
  CTextLabel *label = nullptr;
  UINT8 expandable = 0;
  UINT8 expanded = 0;
  gfx::Bitmap *lastImage = nullptr;
  UINT16 collapsedImage = 0;  // 600
  UINT16 expandedImage = 0;   // 599
  UINT16 storedImage = 0;     // 601, kept and not drawn
  UINT16 hoverImage = 0;      // 602
  UINT16 hotSpotImage = 0;    // 603
  UINT8 suppressed = 0;
  UINT8 hotSpotHover = 0;

 private:
  BOOLEAN WalkPage(BOOLEAN down);
  // The node of a row view, when its controller is one.
  static CTreeNodeContainer *NodeOf(CViewNode *row);
  static BOOLEAN Qualifies(CViewNode *row);
  // The first candidate from `start` on through next siblings.
  static CViewNode *ScanNext(CViewNode *start);
  VOID SetRowShown(CViewNode *row, BOOLEAN shown);
  BOOLEAN Shown() const { return state == WIDGET_STATE_NORMAL; }
  CTreeHeightObserver *heightObserver = nullptr;
};
