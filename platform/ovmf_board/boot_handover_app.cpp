// The boot hand-over application: the first boot option, launched by
// OVMF's boot manager; it hands over to the board's hand-over, which runs
// the post manager's flow and with it the boot order.
#include "crt/global_constructors.h"
#include "driver_runtime.h"
#include "ovmf_board.h"

extern "C" EFI_STATUS EFIAPI BootHandoverEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE *table) {
  DriverRuntimeInit(image, table);
  RunGlobalConstructors();
  OVMF_BOOT_HANDOVER_PROTOCOL *handover = nullptr;
  EFI_STATUS status =
      gBS->LocateProtocol(&OVMF_BOOT_HANDOVER_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&handover));
  if (EFI_ERROR(status)) return status;
  return handover->Run();
}
