// Seam for the board code and the post screen, built on other branches: the
// companion interface is located here by its GUID, and the graphics screen
// is neither saved nor put back around the disk prompts.
#include "driver_runtime.h"
#include "passwords.h"
#include "security_seams.h"

VOID *BoardCompanionInterface() {
  VOID *interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&BOARD_COMPANION_PROTOCOL_GUID, nullptr, &interface))) return nullptr;
  return interface;
}

UINT32 *CaptureGopScreen(UINTN *, UINTN *) { return nullptr; }

VOID RestoreGopScreen(UINT32 *, UINTN, UINTN) {}
