// CCursorIcon: the 32 x 32 pointer picture the application moves with the
// pointer; the arrow until a widget switches it to the hand.
#pragma once

#include "view_controller.h"

class CCursorIcon : public CViewController {
 public:
  explicit CCursorIcon(CViewNode *parent);
};
