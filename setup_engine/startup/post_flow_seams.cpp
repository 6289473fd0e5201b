// Stand-ins for the post-time subsystem's members that start-up uses (see
// post_flow_seams.h).
#include "post_flow_seams.h"

#include "driver_runtime.h"
#include "hii_strings.h"
#include "startup.h"
#include "uefi/protocols/graphics_output.h"

VOID EFIAPI LocateGop(EFI_EVENT, VOID *) {
  if (gGop != nullptr) return;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&gGop)))) {
    gGop = nullptr;
  }
}

UINT8 gQuietBoot;
