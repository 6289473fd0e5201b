// CRootController: the controller of the screen's content root. It holds
// the screen root (parent of the content root, the tooltip and the cursor
// icon), the cursor icon, the tooltip and the screen size; the GUI start-up
// of the graphical setup fills them.
#pragma once

#include "view_controller.h"

class CCursorIcon;
class CTooltip;

class CRootController : public CViewController {
 public:
  // The singleton: created with the two references of every controller,
  // one of which is dropped at once.
  static CRootController *GetInstance();
  ~CRootController() override;

  CViewNode *screenRoot = nullptr;
  CCursorIcon *cursorIcon = nullptr;
  CTooltip *tooltip = nullptr;
  UINT32 screenWidth = 0;
  UINT32 screenHeight = 0;
};

extern CRootController *gRootController;
