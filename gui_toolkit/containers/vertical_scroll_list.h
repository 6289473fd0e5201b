// CVerticalScrollList: a scrollable list (vertical, or horizontal by
// property 340) of rows the user puts into a new order by dragging them;
// after a drop the rows are relinked in their new order and the callback
// receives the order as a list of ids.
#pragma once

#include "deferred_call.h"
#include "scroll_bar.h"
#include "vertical_scroll_layout.h"
#include "widget.h"

// The value SetValue takes to give the rows their ids.
constexpr INT32 kOrderRecordKind = 202;
struct ORDER_RECORD {
  INT32 kind;  // kOrderRecordKind
  UINT32 count;
  UINT16 *ids;
};
// Callback code of a drop; the argument is the ids in their new order.
constexpr UINT32 kScrollListCallbackOrder = 9;
// Values of property 340.
constexpr INT32 kScrollListVertical = 0;
constexpr INT32 kScrollListHorizontal = 1;

class CVerticalScrollList;

// Runs the list's size update when its rows are laid out.
class CScrollListSizeObserver : public CDeferredCall {
 public:
  explicit CScrollListSizeObserver(CVerticalScrollList *list) : owner(list) {}
  VOID Invoke() override;
  CVerticalScrollList *owner;
};

class CVerticalScrollList : public CWidget {
 public:
  explicit CVerticalScrollList(CViewNode *parent);

  BOOLEAN HandleAction(UINT32 action) override;
  VOID HandleEvent(UINT32 code) override;
  VOID ApplyProperties(const GUI_PROPERTY *list) override;
  VOID UpdateContentWidth() override;
  VOID UpdateContentHeight() override;
  // An ORDER_RECORD of kind 202 gives the rows their ids in sibling order.
  VOID SetValue(VOID *buffer, UINTN size = 0) override;
  // The drop of a dragged row (the base pointer-up does not run).
  VOID OnPointerUp(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  CViewNode *GetChildParentView() override { return listView; }
  // Lays the rows out again and moves them back to the start.
  VOID ResetScroll();

  // Property 340: 0 vertical, 1 horizontal, anything else neither.
  INT32 Axis() const { return extraInts[0]; }

  CScrollBar *viewport = nullptr;
  CViewNode *listView = nullptr;
  CVerticalScrollLayout *listLayout = nullptr;
  INT32 lastContentHeight = -1;
  INT32 lastContentWidth = -1;
  UINT8 passOn = 1;

 private:
  // Scrolls `p` into the visible area at its start (mode 1) or end.
  VOID ScrollTo(CViewNode *p, INT32 mode, INT32 margin);
  BOOLEAN MoveAlong(BOOLEAN forwards);
  CScrollListSizeObserver *sizeObserver = nullptr;
};
