// Seam for the board code, built on another branch: the companion interface
// is located here by its GUID.
#include "driver_runtime.h"
#include "passwords.h"
#include "security_seams.h"

VOID *BoardCompanionInterface() {
  VOID *interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&BOARD_COMPANION_PROTOCOL_GUID, nullptr, &interface))) return nullptr;
  return interface;
}
