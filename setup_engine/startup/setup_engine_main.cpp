// The engine's start-up and teardown.
#include <cstring>

#include "action_request_seams.h"
#include "boot_option.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_browser.h"
#include "form_callbacks.h"
#include "form_loading.h"
#include "form_tables.h"
#include "form_update_queue.h"
#include "hooks.h"
#include "ifr_expression.h"
#include "ifr_opcode_stack.h"
#include "hii_strings.h"
#include "post_flow_seams.h"
#include "post_time_calls.h"
#include "setup_data_blob_tables.h"
#include "setup_engine.h"
#include "gui_setup_calls.h"
#include "startup.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_package_list.h"
#include "uefi/protocols/simple_text_out.h"
#include "uefi/protocols/status_code.h"
#include "variable_cache.h"

EFI_HANDLE gEngineImageHandle;
EFI_SYSTEM_TABLE *gEngineSystemTable;
EFI_BOOT_SERVICES *gEngineBootServices;
EFI_RUNTIME_SERVICES *gEngineRuntimeServices;
EFI_HANDLE gEngineProtocolHandle;
EFI_GRAPHICS_OUTPUT_PROTOCOL *gGop;
UINT8 gPostState;
UINT32 gPostFlowDepth;
UINT8 gPostFlags[3];
UINT32 gConsoleArrivedMask;
VOID *gUiOverride;

namespace {

constexpr UINT16 kDefaultTitleId = 3;
constexpr UINT16 kDefaultVersionId = 4;

// Reports a problem start-up works around; without a status-code service
// there is no one else to tell.
VOID ReportStartupProblem(UINT32 code) {
  if (EFI_ERROR(SendStatusCode(EFI_ERROR_CODE | EFI_ERROR_MINOR, code))) return;
}

// Registers the package list the image carries; failures leave
// gSetupHiiHandle null and start-up goes on.
VOID RegisterOwnPackageList(EFI_HANDLE imageHandle) {
  EFI_HII_PACKAGE_LIST_HEADER *list = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(imageHandle, &EFI_HII_PACKAGE_LIST_PROTOCOL_GUID, reinterpret_cast<VOID **>(&list),
                                  imageHandle, imageHandle, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      list == nullptr) {
    return;
  }
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&database)))) {
    return;
  }
  EFI_HII_HANDLE handle = nullptr;
  if (!EFI_ERROR(database->NewPackageList(database, list, nullptr, &handle))) {
    gSetupHiiHandle = reinterpret_cast<UINT64>(handle);
  }
}

}  // namespace

EFI_STATUS EFIAPI SetupEngineMain(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE *systemTable) {
  gEngineImageHandle = imageHandle;
  if (gST == nullptr) {
    if (systemTable == nullptr) return EFI_INVALID_PARAMETER;
    DriverRuntimeInit(imageHandle, systemTable);
  }
  gEngineSystemTable = gST;
  gEngineBootServices = gBS;
  gEngineRuntimeServices = gRT;

  RegisterOwnPackageList(imageHandle);
  EFI_STATUS status = LocateHiiProtocols();
  if (EFI_ERROR(status)) return status;
  // Start-up goes on without the screen buffers: the screens that need
  // them draw nothing.
  if (EFI_ERROR(PostTime().InitScreenBuffers())) ReportStartupProblem(SETUP_PROTOCOL_INSTALL_FAILURE_CODE);

  // The blob gives the fixed variable indexes their variables; without it
  // the form sets' varstores would take them, so start-up ends here.
  status = LoadSetupDataBlob(imageHandle);
  if (EFI_ERROR(status)) {
    ReportStartupProblem(SETUP_BLOB_UNAVAILABLE_CODE);
    return ExitSetupEngine(status);
  }
  ResolveSetupDataTables();
  if (gSetupBlob.Info != nullptr) {
    if (gSetupBlob.Info->DefaultTitleId != kDefaultTitleId) gSetupBlob.Info->DefaultTitleId = kDefaultTitleId;
    if (gSetupBlob.Info->DefaultVersionId != kDefaultVersionId) gSetupBlob.Info->DefaultVersionId = kDefaultVersionId;
  }
  if (CurrentVariableCount() != 0) {
    status = LoadVariableCache(&gVariableCache, nullptr);
    if (EFI_ERROR(status)) return status;
  }

  CallHook(HOOK_ENGINE_STARTED, PostTime().InitBootFlowAndTextMode);
  gPostState = 0;

  gEngineProtocolHandle = nullptr;
  VOID *postManager = PostTime().PostManager;
  // Without the post-time library there is no post manager to install.
  status = postManager == nullptr ? EFI_NOT_READY
                                  : gBS->InstallMultipleProtocolInterfaces(&gEngineProtocolHandle,
                                                                           &POST_MANAGER_PROTOCOL_GUID, postManager,
                                                                           nullptr);
  BOOLEAN postManagerInstalled = !EFI_ERROR(status);
  if (postManagerInstalled) {
    if (EFI_ERROR(RemoveOtherFormBrowsers())) ReportStartupProblem(SETUP_PROTOCOL_INSTALL_FAILURE_CODE);
    // The browser and the logo member are extras: start-up goes on without.
    if (EFI_ERROR(gBS->InstallMultipleProtocolInterfaces(&gEngineProtocolHandle, &EFI_FORM_BROWSER2_PROTOCOL_GUID,
                                                         &gFormBrowser, nullptr))) {
      ReportStartupProblem(SETUP_PROTOCOL_INSTALL_FAILURE_CODE);
    }
    if (EFI_ERROR(gBS->InstallMultipleProtocolInterfaces(&gEngineProtocolHandle, &BOOT_LOGO_INVALIDATE_PROTOCOL_GUID,
                                                         PostTime().BootLogoInvalidate, nullptr))) {
      ReportStartupProblem(SETUP_PROTOCOL_INSTALL_FAILURE_CODE);
    }
  }

  status = RegisterConsoleNotifications();
  if (EFI_ERROR(status)) {
    if (postManagerInstalled &&
        EFI_ERROR(gBS->UninstallMultipleProtocolInterfaces(gEngineProtocolHandle, &POST_MANAGER_PROTOCOL_GUID,
                                                           postManager, nullptr))) {
      ReportStartupProblem(SETUP_PROTOCOL_INSTALL_FAILURE_CODE);
    }
    if (EFI_ERROR(RemoveOtherFormBrowsers())) ReportStartupProblem(SETUP_PROTOCOL_INSTALL_FAILURE_CODE);
    return status;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ExitSetupEngine(EFI_STATUS status) {
  // The application's pages point into the form model freed below.
  PostTime().DestroyTextSetupApplication();
  FreeRefreshEvents();
  CallAllControlCallbacks(CALLBACK_KIND_FORM_CLOSE);
  if (gVariableCache != nullptr) FreeCacheArray(&gVariableCache, gVariableCacheEntries);
  FreeFormTables();
  // The width cache, the language table and the located protocols: a later
  // start builds them afresh.
  ReleaseSetupStrings();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST != nullptr ? gST->ConOut : nullptr;
  if (out != nullptr) {
    // The screen is the next owner's; what it shows now no longer matters.
    if (!EFI_ERROR(out->Reset(out, FALSE)) && !EFI_ERROR(out->ClearScreen(out))) out->EnableCursor(out, FALSE);
  }
  return status;
}

EFI_STATUS PublishSetupContext() {
  typedef EFI_STATUS(EFIAPI * SET_CONTEXT_VALUE)(UINT64 id, UINT64 kind, VOID *value, VOID *second);
  typedef EFI_STATUS(EFIAPI * INITIALIZE_CONTEXT)(EFI_HANDLE image, EFI_SYSTEM_TABLE *table);
  if (gUiOverride == nullptr) {
    EFI_STATUS status = gBS->LocateProtocol(&SETUP_UI_OVERRIDE_PROTOCOL_GUID, nullptr, &gUiOverride);
    if (EFI_ERROR(status) || gUiOverride == nullptr) {
      gUiOverride = nullptr;
      return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
    }
  }
  VOID **members = static_cast<VOID **>(gUiOverride);
  SET_CONTEXT_VALUE set = reinterpret_cast<SET_CONTEXT_VALUE>(members[14]);
  INITIALIZE_CONTEXT initialize = reinterpret_cast<INITIALIZE_CONTEXT>(members[12]);
  const struct {
    UINT64 id;
    VOID *value;
    VOID *second;
  } values[] = {
      {0, &gSetupHiiHandle, nullptr},       {3, &gLanguageTable, &gLanguageCount}, {4, &gGop, nullptr},
      {5, nullptr, &gPostState},            {6, nullptr, &gQuietBoot},             {7, nullptr, gPostFlags},
      {8, nullptr, &gBootPlaceholder},      {9, nullptr, &gDriverPlaceholder},     {12, nullptr, &gBgrtTable},
      {13, nullptr, &gBgrtTableKey},
  };
  EFI_STATUS last = EFI_SUCCESS;
  for (const auto &each : values) {
    EFI_STATUS status = set(each.id, 1, each.value, each.second);
    if (each.id == 13) last = status;
  }
  // What the override does with the context is its own; only the id-13
  // answer is reported.
  if (EFI_ERROR(initialize(gEngineImageHandle, gST))) {
    ReportStartupProblem(SETUP_PROTOCOL_INSTALL_FAILURE_CODE);
  }
  return last;
}

VOID *InstalledPostManagerMember(UINTN slot) {
  POST_MANAGER_PROTOCOL *manager = nullptr;
  if (gBS == nullptr || slot >= POST_MANAGER_MEMBER_COUNT ||
      EFI_ERROR(gBS->LocateProtocol(&POST_MANAGER_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&manager))) ||
      manager == nullptr) {
    return nullptr;
  }
  VOID *member = nullptr;
  static_assert(sizeof(member) == sizeof(manager->Member[0]), "member pointer size");
  __builtin_memcpy(&member, &manager->Member[slot], sizeof(member));
  return member;
}
