// CHorizontalListContainer: a horizontal strip of items in a scroll
// viewport, moved through with Left and Right, wrapping at the ends unless
// told not to, and optionally activating each item it moves to. The
// advanced mode's tab bar is one.
#pragma once

#include "scroll_bar.h"
#include "vertical_list_layout.h"
#include "widget.h"

class CHorizontalListContainer : public CWidget {
 public:
  explicit CHorizontalListContainer(CViewNode *parent);

  BOOLEAN HandleAction(UINT32 action) override;
  VOID HandleEvent(UINT32 code) override;
  // 388 activate on move, 400 no wrap; 346 and 347 scaled horizontally.
  VOID ApplyProperties(const GUI_PROPERTY *list) override;
  VOID UpdateContentWidth() override;
  VOID UpdateContentHeight() override;
  CViewNode *GetChildParentView() override { return listView; }

  CScrollBar *viewport = nullptr;
  CViewNode *listView = nullptr;
  CVerticalListLayout *listLayout = nullptr;
  UINT8 activateOnMove = 0;
  UINT8 noWrap = 0;

 private:
  BOOLEAN MoveAlong(BOOLEAN forwards);
  VOID ScrollTo(CViewNode *p, INT32 mode);
  // Set while Left at the first item is passed on: the page that gets it
  // may hand it straight back, which is then not passed again.
  UINT8 passingLeft = 0;
};
