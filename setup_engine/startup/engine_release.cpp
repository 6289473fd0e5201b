// The engine's whole teardown: what ExitSetupEngine leaves (the defaults
// caches, queues, stacks, the blob, the notifications, the installed
// protocols and the program's package list) goes too, and every engine
// global is put back as a freshly loaded image has it.
#include <cstring>

#include "action_request_seams.h"
#include "control_condition.h"
#include "boot_option.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_browser.h"
#include "form_callbacks.h"
#include "form_loading.h"
#include "form_seams.h"
#include "form_tables.h"
#include "form_update_queue.h"
#include "gui_setup_seams.h"
#include "hii_strings.h"
#include "ifr_expression.h"
#include "ifr_opcode_stack.h"
#include "page_questions.h"
#include "post_flow_seams.h"
#include "post_time_calls.h"
#include "question_storage.h"
#include "setup_data_blob_tables.h"
#include "setup_engine.h"
#include "gui_setup_calls.h"
#include "startup.h"
#include "uefi/protocols/hii_database.h"
#include "variable_cache.h"
#include "varstore_routing.h"

namespace {

// Takes the engine's three protocols off their handle, each only while it
// is still the engine's instance.
VOID UninstallEngineProtocols() {
  if (gEngineProtocolHandle == nullptr) return;
  const struct {
    const EFI_GUID *guid;
    VOID *interface;
  } installed[] = {{&POST_MANAGER_PROTOCOL_GUID, PostTime().PostManager},
                   {&EFI_FORM_BROWSER2_PROTOCOL_GUID, &gFormBrowser},
                   {&BOOT_LOGO_INVALIDATE_PROTOCOL_GUID, PostTime().BootLogoInvalidate}};
  for (const auto &each : installed) {
    VOID *present = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(gEngineProtocolHandle, each.guid, &present)) && present == each.interface) {
      if (EFI_ERROR(gBS->UninstallProtocolInterface(gEngineProtocolHandle, each.guid, each.interface))) break;
    }
  }
  gEngineProtocolHandle = nullptr;
}

// Removes the program's package list from the HII database.
VOID RemoveOwnPackageList() {
  if (gSetupHiiHandle == 0) return;
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&database))) &&
      database != nullptr) {
    (void)database->RemovePackageList(database, reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle));
  }
  gSetupHiiHandle = 0;
}

}  // namespace

VOID ReleaseSetupEngine() {
  ExitSetupEngine(EFI_SUCCESS);
  CloseConsoleNotifications();
  CloseTimerEvent(&gPostKeyPollTimer);
  UninstallEngineProtocols();
  RemoveOwnPackageList();
  FreeVariableCaches();
  FreeFormUpdateQueue();
  FreeExpressionStacks();
  FreeOpcodeStack();
  ClearVisitedPages();
  ReleaseSetupDataBlob();
  PostTime().FreeScreenBuffers();

  gEngineImageHandle = nullptr;
  gEngineSystemTable = nullptr;
  gEngineBootServices = nullptr;
  gEngineRuntimeServices = nullptr;
  gConsoleArrivedMask = 0;
  memset(gPostFlags, 0, sizeof(gPostFlags));
  gPostState = 0;
  gPostFlowDepth = 0;
  gGop = nullptr;
  gUiOverride = nullptr;
  gQuietBoot = 0;
  gPasswordAccessLevel = 0;
  gSetupValuesModified = 0;
  gDynamicPageCount = 0;
  gDefaultsCurrentPage = 0;
  gSetupActive = FALSE;
  gTextModeApplication = nullptr;
  gBootFlowPageFlag = 0;
  ResetCallbackState();
}
