// The Graphics Output protocol of the post screen: found once, cleared to
// black before a text screen or a boot.
#include "driver_runtime.h"
#include "engine_utility.h"
#include "screen_buffer.h"
#include "uefi/protocols/device_path.h"


VOID LocateGop() {
  gGop = nullptr;
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, &count, &handles))) {
    return;
  }
  // Only a display with a device path is a real output, not a console splitter.
  for (UINTN i = 0; i < count; i++) {
    VOID *path = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], &EFI_DEVICE_PATH_PROTOCOL_GUID, &path))) {
      continue;
    }
    VOID *gop = nullptr;
    if (EFI_ERROR(gBS->LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, &gop))) {
      gop = nullptr;
    }
    gGop = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(gop);
  }
  FreePoolAndClear(&handles);
}

VOID ClearGopScreen() {
  if (gGop == nullptr || gGop->Mode == nullptr || gGop->Mode->Info == nullptr) {
    return;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL black = {0, 0, 0, 0};
  // A refused fill leaves the old picture; nothing else depends on it.
  (void)gGop->Blt(gGop, &black, EfiBltVideoFill, 0, 0, 0, 0, gGop->Mode->Info->HorizontalResolution,
                  gGop->Mode->Info->VerticalResolution, 0);
}
