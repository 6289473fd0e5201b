// CBraxSetupPageContainer: the content area of the advanced mode. A page
// container that takes no key actions itself, hands Left and Right to the
// first horizontal list among its children (the tab bar), and tells its
// callback which item gained the focus (code 30) so that its help is shown.
#pragma once

#include "page_container.h"

class CBraxSetupPageContainer : public CPageContainer {
 public:
  explicit CBraxSetupPageContainer(CViewNode *parent);

  BOOLEAN HandleAction(UINT32 action) override {
    (void)action;
    return FALSE;
  }
  VOID HandleEvent(UINT32 code) override;

 private:
  // The first child whose controller is a CHorizontalListContainer.
  CViewNode *FindHorizontalList();
  VOID ReportFocusedItem();
};
