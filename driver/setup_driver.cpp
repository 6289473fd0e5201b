// The driver's entry point and the wiring of the subsystems: the only code
// that names every layer. Each layer offers its hook members and tables;
// the engine calls up only through what is handed over here.
#include "setup_driver.h"

#include "board_calls.h"
#include "driver_runtime.h"
#include "post_time_registration.h"
#include "post_time_release.h"
#include "setup_engine.h"
#include "text_setup_session_seams.h"
#include "uefi/protocols/loaded_image.h"
#if SETUP_DRIVER_HAS_BOARD
#include "board_registration.h"
#include "board_state.h"
#endif
#if SETUP_DRIVER_HAS_GUI
#include "gui_page_operations.h"
#include "gui_setup_teardown.h"
#include "gui_toolkit_teardown.h"
#include "page_engine.h"
#include "session.h"
#endif

EFI_STATUS WireSetupDriver() {
  // The post-time library: its hook members (HOOK_ENGINE_STARTED's among
  // them, which start-up raises), then what the engine calls of it.
  EFI_STATUS status = RegisterPostTimeHookMembers();
  if (EFI_ERROR(status)) return status;
  SetPostTimeOperations(&gPostTimeOperations);
#if SETUP_DRIVER_HAS_BOARD
  // The board's members (HOOK_ENGINE_STARTED's among them), then what the
  // post-time library calls of it.
  status = RegisterBoardHookMembers();
  if (EFI_ERROR(status)) return status;
  SetBoardOperations(&gBoardOperations);
#endif
#if SETUP_DRIVER_HAS_GUI
  // The graphical setup: what the engine, the post-time library and the
  // toolkit's main loop call of it, and what it calls of the board.
  SetGuiSetupOperations(&gGuiSetupOperations);
  gGuiPageOperations = &gGuiPageEngineOperations;
#if SETUP_DRIVER_HAS_BOARD
  SetGuiBoardOperations(&gGuiBoardOperations);
#endif
#endif
  return EFI_SUCCESS;
}

VOID UnwireSetupDriver() {
#if SETUP_DRIVER_HAS_GUI
#if SETUP_DRIVER_HAS_BOARD
  SetGuiBoardOperations(nullptr);
#endif
  gGuiPageOperations = nullptr;
  SetGuiSetupOperations(nullptr);
#endif
#if SETUP_DRIVER_HAS_BOARD
  SetBoardOperations(nullptr);
  UnregisterBoardHookMembers();
#endif
  SetPostTimeOperations(nullptr);
  UnregisterPostTimeHookMembers();
}

VOID ReleaseSetupDriver() {
  // Highest layer first: each layer's state may point into those below.
#if SETUP_DRIVER_HAS_BOARD
  ReleaseBoardState();
#endif
#if SETUP_DRIVER_HAS_GUI
  ReleaseGuiSetup();
  ReleaseGuiToolkit();
#endif
  ForgetTextSetupEntry();
  ReleasePostTime();
  ReleaseSetupEngine();
  UnwireSetupDriver();
}

EFI_STATUS EFIAPI SetupDriverUnload(EFI_HANDLE) {
  ReleaseSetupDriver();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetupDriverEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE *systemTable) {
  EFI_STATUS status = WireSetupDriver();
  if (EFI_ERROR(status)) return status;
  status = SetupEngineMain(imageHandle, systemTable);
  if (EFI_ERROR(status)) {
    // The firmware unloads a driver whose entry fails without calling its
    // Unload: what the start made goes now.
    ReleaseSetupDriver();
    return status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *loaded = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(imageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, reinterpret_cast<VOID **>(&loaded))) &&
      loaded != nullptr) {
    loaded->Unload = SetupDriverUnload;
  }
  return EFI_SUCCESS;
}
