// The display's EDID, which OVMF's video driver does not publish: QEMU's
// standard VGA carries the block at the start of its MMIO bar, where the
// board reads it once and installs it as the discovered and active EDID
// of the graphics output, as a board's video driver does.
#include <cstring>

#include "board_units.h"
#include "driver_runtime.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/edid.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/pci_io.h"

namespace {

constexpr UINT8 kMmioBar = 2;
constexpr UINT8 kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

UINT8 gBlock[EDID_BLOCK_SIZE];
EFI_EDID_DISCOVERED_PROTOCOL gDiscovered;
EFI_EDID_ACTIVE_PROTOCOL gActive;
EFI_HANDLE gDisplay;

// The first graphics output on a device (not a console splitter's).
EFI_HANDLE FindDisplay() {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, &count, &handles))) {
    return nullptr;
  }
  EFI_HANDLE display = nullptr;
  for (UINTN i = 0; i < count && display == nullptr; i++) {
    VOID *path = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(handles[i], &EFI_DEVICE_PATH_PROTOCOL_GUID, &path))) display = handles[i];
  }
  gBS->FreePool(handles);
  return display;
}

// A base block: the fixed header and a byte sum of zero.
bool IsEdidBlock(const UINT8 *block) {
  if (memcmp(block, kEdidHeader, sizeof kEdidHeader) != 0) return false;
  UINT8 sum = 0;
  for (UINT32 i = 0; i < EDID_BLOCK_SIZE; i++) sum = static_cast<UINT8>(sum + block[i]);
  return sum == 0;
}

}  // namespace

EFI_STATUS InstallBoardEdid() {
  if (gDisplay != nullptr) return EFI_SUCCESS;
  EFI_HANDLE display = FindDisplay();
  if (display == nullptr) return EFI_NOT_READY;
  VOID *existing = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(display, &EFI_EDID_ACTIVE_PROTOCOL_GUID, &existing))) return EFI_ALREADY_STARTED;
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  EFI_STATUS status = gBS->HandleProtocol(display, &EFI_DEVICE_PATH_PROTOCOL_GUID, reinterpret_cast<VOID **>(&path));
  EFI_HANDLE device = nullptr;
  if (!EFI_ERROR(status)) status = gBS->LocateDevicePath(&EFI_PCI_IO_PROTOCOL_GUID, &path, &device);
  EFI_PCI_IO_PROTOCOL *pciIo = nullptr;
  if (!EFI_ERROR(status)) status = gBS->HandleProtocol(device, &EFI_PCI_IO_PROTOCOL_GUID, reinterpret_cast<VOID **>(&pciIo));
  if (!EFI_ERROR(status)) status = pciIo->Mem.Read(pciIo, EfiPciIoWidthUint8, kMmioBar, 0, EDID_BLOCK_SIZE, gBlock);
  if (EFI_ERROR(status)) return status;
  // A display without the block (QEMU's edid=off) gets none.
  if (!IsEdidBlock(gBlock)) return EFI_NOT_FOUND;
  gDiscovered = {EDID_BLOCK_SIZE, gBlock};
  gActive = {EDID_BLOCK_SIZE, gBlock};
  status = gBS->InstallMultipleProtocolInterfaces(&display, &EFI_EDID_DISCOVERED_PROTOCOL_GUID, &gDiscovered,
                                                  &EFI_EDID_ACTIVE_PROTOCOL_GUID, &gActive, nullptr);
  if (!EFI_ERROR(status)) gDisplay = display;
  return status;
}
