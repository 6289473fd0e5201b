// Seam for the toolkit's containers (see page_containers_seams.h).
#include "page_containers_seams.h"

#include "vertical_list_layout.h"
#include "view_node.h"

CListContainerSeam::CListContainerSeam(CViewNode *parent, INT32 orientation) : CWidget(parent) {
  if (contentView == nullptr) return;
  layout = new CVerticalListLayout();
  if (layout == nullptr) return;
  layout->SetOrientation(orientation);
  contentView->SetLayoutManager(layout);
  layout->Release();  // the view holds the other reference
}

VOID CListContainerSeam::ApplyProperties(const GUI_PROPERTY *list) {
  CWidget::ApplyProperties(list);
  if (layout == nullptr || contentView == nullptr) return;
  layout->SetSpacing(extraInts[7]);  // property 347
  contentView->RunLayout();
}
