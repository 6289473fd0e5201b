// The graphical-setup table the engine and the post-time library call
// through, with the stand-ins used before the driver hands one over.
#include "gui_setup_calls.h"

#include "setup_engine.h"

BOOLEAN gSetupActive;
VOID *gTextModeApplication;
UINT8 gBootFlowPageFlag;

namespace {

EFI_STATUS NoSession() { return EFI_NOT_FOUND; }
VOID Nothing() {}
VOID NoConfirmRequest(UINT16) {}
VOID NoRebind(const VOID *) {}
VOID *NoPageNode(UINT32) { return nullptr; }

const GUI_SETUP_OPERATIONS kStandIns = {
    .RunGraphicalSetup = NoSession,
    .BeginSetupEntry = Nothing,
    .RunConfirmRequest = NoConfirmRequest,
    .RebindAdvancedPageItems = NoRebind,
    .FindAdvancedPageNode = NoPageNode,
    .OpenAdvancedPage = NoPageNode,
};

const GUI_SETUP_OPERATIONS *gGuiSetup = &kStandIns;

}  // namespace

const GUI_SETUP_OPERATIONS &GuiSetup() { return *gGuiSetup; }

VOID SetGuiSetupOperations(const GUI_SETUP_OPERATIONS *operations) {
  gGuiSetup = operations != nullptr ? operations : &kStandIns;
}
