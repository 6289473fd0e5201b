// The board's boot hand-over: what the board's own boot manager does at the
// end of its work, call the post manager's flow.
#include "board_units.h"
#include "driver_runtime.h"
#include "ovmf_board.h"

namespace {

inline constexpr EFI_GUID kPostManagerProtocolGuid =
    EFI_GUID_INIT(0x8A91B1E1, 0x56C7, 0x4ADC, 0xAB, 0xEB, 0x1C, 0x2C, 0xA1, 0x72, 0x9E, 0xFF);
// Member 0 of the post manager: the whole post-time flow.
typedef EFI_STATUS(EFIAPI *RUN_POST_FLOW)();
struct PostManagerView {
  RUN_POST_FLOW RunPostFlow;
};

bool gRunning;

EFI_STATUS EFIAPI Run() {
  if (gRunning) return EFI_ALREADY_STARTED;
  PostManagerView *manager = nullptr;
  EFI_STATUS status =
      gBS->LocateProtocol(&kPostManagerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&manager));
  if (EFI_ERROR(status)) return status;
  // The consoles are all connected now; the sign-on waits for Console
  // Control, so it runs from here.
  status = InstallBoardKeyInput();
  if (!EFI_ERROR(status)) status = InstallBoardConsoleControl();
  (void)InstallBoardEdid();
  if (EFI_ERROR(status)) return status;
  gRunning = true;
  status = manager->RunPostFlow();
  gRunning = false;
  return status;
}

OVMF_BOOT_HANDOVER_PROTOCOL gHandover = {Run};

}  // namespace

EFI_STATUS InstallBootHandover() {
  EFI_HANDLE handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(&handle, &OVMF_BOOT_HANDOVER_PROTOCOL_GUID, &gHandover, nullptr);
}
