// CVerticalListContainer: the scrolling list of the graphical setup. Its
// rows are stacked in a list view inside a vertical scroll bar's viewport;
// the list keeps the keyboard focus among its rows on Up, Down, Page Up,
// Page Down, Home and End and scrolls so that the focused row is seen.
// Tree rows look for the nearest enclosing list to scroll it.
#pragma once

#include "scroll_bar.h"
#include "vertical_list_layout.h"
#include "widget.h"

// The favourites page's request: the list's look after it changed.
constexpr UINT32 kListRedrawEnd = 25;

class CVerticalListContainer : public CWidget {
 public:
  explicit CVerticalListContainer(CViewNode *parent);

  // True for Up, Down, Page Up, Page Down, Home, End and 25; false for the
  // rest (the focus list offers them to the next ancestor).
  BOOLEAN HandleAction(UINT32 action) override;
  VOID UpdateContentWidth() override;
  VOID UpdateContentHeight() override;
  VOID HandleEvent(UINT32 code) override;
  // 346 start offset and 347 spacing, both scaled horizontally.
  VOID ApplyProperties(const GUI_PROPERTY *list) override;
  CViewNode *GetChildParentView() override { return listView; }

  CScrollBar *viewport = nullptr;
  CViewNode *listView = nullptr;
  CVerticalListLayout *listLayout = nullptr;

 private:
  BOOLEAN MoveUp();
  BOOLEAN MoveDown();
  BOOLEAN PageUp();
  BOOLEAN PageDown();
  // Home; End (or, with `redrawOnly`, the look of the row End would focus).
  BOOLEAN ToStart();
  BOOLEAN ToEnd(BOOLEAN redrawOnly);
  // After a page scroll: the first focusable row inside the visible area.
  VOID FocusFirstVisible();
  VOID BringFocusedIntoView();
  VOID FocusView(CViewNode *v);
};
