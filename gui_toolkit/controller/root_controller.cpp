// The root controller singleton.
#include "root_controller.h"

#include "view_node.h"

CRootController *gRootController = nullptr;

CRootController *CRootController::GetInstance() {
  if (gRootController != nullptr) return gRootController;
  gRootController = new CRootController();
  if (gRootController != nullptr) gRootController->Release();
  return gRootController;
}

// Its view (the content root) forgets it first, so that destroying the
// screen root does not call back into this dying controller. When the
// controller dies because the content root does, the screen root is the
// one being destroyed (or has let the content root go) and is left alone.
CRootController::~CRootController() {
  if (gRootController == this) gRootController = nullptr;
  BOOLEAN screenRootIntact = view != nullptr && screenRoot != nullptr && view->GetParent() == screenRoot;
  if (view != nullptr) view->SetListener(nullptr);
  if (screenRootIntact) delete screenRoot;
  screenRoot = nullptr;
}
