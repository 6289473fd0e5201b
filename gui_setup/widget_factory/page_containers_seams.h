// Seam for the page containers and the horizontal list (the tab strip)
// until the advanced menu's tabs follow the focus: a page container is a plain
// widget whose view holds its children where their styles put them; a list
// stacks its children along its axis with the spacing of property 347 and
// moves the focus to the next or previous focusable view on the arrows of
// its axis (Tab too), passing the other navigation events on up; a page
// container offers them to gPageContainerKeyHook first, and reports a key
// that none of its views used to its callback (the argument a byte the
// callback sets when it used the key) and its timer's ticks as code 23. A
// horizontal list shifts its children to show one on request. No other
// scrolling, focus wrapping or page animation yet.
#pragma once

#include "widget.h"

class CVerticalListLayout;

// Asked by a page container for each navigation event that reaches it;
// TRUE when the event was used (null: none used).
extern BOOLEAN (*gPageContainerKeyHook)(CWidget *container, UINT32 code);

// Whether a code is one of the navigation events CWidget::HandleAction posts.
BOOLEAN IsNavigationEvent(UINT32 code);

class CListContainerSeam : public CWidget {
 public:
  CListContainerSeam(CViewNode *parent, INT32 orientation);
  VOID ApplyProperties(const GUI_PROPERTY *list) override;
  // The children go into the content view, which the layout arranges.
  CViewNode *GetChildParentView() override { return contentView; }
  VOID HandleEvent(UINT32 code) override;
  // Shifts the children along the axis (horizontal lists only) so that
  // `child`, one of them, lies inside the list's own view.
  VOID ShowChild(CViewNode *child);

 private:
  CVerticalListLayout *layout = nullptr;
  INT32 orientation;
};

class CPageContainerSeam : public CWidget {
 public:
  explicit CPageContainerSeam(CViewNode *parent) : CWidget(parent) {}
  CViewNode *GetChildParentView() override { return contentView; }
  VOID HandleEvent(UINT32 code) override;
  BOOLEAN HandleAction(UINT32 action) override;
  // The page timer's tick reaches the callback as code 23.
  VOID OnTimer(UINT32 parameter) override;
};

class CHorizontalListSeam : public CListContainerSeam {
 public:
  explicit CHorizontalListSeam(CViewNode *parent) : CListContainerSeam(parent, 0) {}
};
