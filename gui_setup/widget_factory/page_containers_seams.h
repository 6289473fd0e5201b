// Seam for the toolkit's containers (page containers, vertical and
// horizontal lists) until they are built: a page container is a plain
// widget whose view holds its children where their styles put them; a list
// stacks its children along its axis with the spacing of property 347. No
// scrolling, focus wrapping or page animation yet.
#pragma once

#include "widget.h"

class CVerticalListLayout;

class CListContainerSeam : public CWidget {
 public:
  CListContainerSeam(CViewNode *parent, INT32 orientation);
  VOID ApplyProperties(const GUI_PROPERTY *list) override;
  // The children go into the content view, which the layout arranges.
  CViewNode *GetChildParentView() override { return contentView; }

 private:
  CVerticalListLayout *layout = nullptr;
};

class CPageContainerSeam : public CWidget {
 public:
  explicit CPageContainerSeam(CViewNode *parent) : CWidget(parent) {}
  CViewNode *GetChildParentView() override { return contentView; }
};

class CVerticalListSeam : public CListContainerSeam {
 public:
  explicit CVerticalListSeam(CViewNode *parent) : CListContainerSeam(parent, 1) {}
};

class CHorizontalListSeam : public CListContainerSeam {
 public:
  explicit CHorizontalListSeam(CViewNode *parent) : CListContainerSeam(parent, 0) {}
};
