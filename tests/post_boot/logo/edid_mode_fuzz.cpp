// Feeds an arbitrary EDID (any size, any bytes) and a display's mode list to
// the display-mode choice of the scaled quiet-boot logo: nothing may be
// read past the EDID the display reports, and the mode set is one the
// display has.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/host_console.h"
#include "driver_runtime.h"
#include "host_firmware.h"
#include "logo.h"
#include "screen_buffer.h"
#include "uefi/protocols/edid.h"
#include "uefi/protocols/graphics_output.h"

// Input: mode count (1-8), initial mode, 4 bytes a mode (16-bit width and
// height, kept in 1-2048 so that a run stays quick), the quiet-boot byte,
// then the EDID.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const size_t modes = 1 + data[0] % 8;
  if (size < 3 + 4 * modes) return 0;
  HostConsoleOptions options;
  options.videoModes.clear();
  for (size_t i = 0; i < modes; i++) {
    const uint8_t *at = data + 2 + 4 * i;
    uint32_t width = 1 + (at[0] | at[1] << 8) % 2048, height = 1 + (at[2] | at[3] << 8) % 2048;
    options.videoModes.push_back({width, height});
  }
  options.initialVideoMode = data[1] % modes;
  options.edidPreferredMode = 0;
  const uint8_t quiet = data[2 + 4 * modes];
  const uint8_t *edid = data + 3 + 4 * modes;
  const size_t edidSize = size - 3 - 4 * modes;
  if (HostFirmwareStart() == nullptr) return 0;
  if (HostConsoleInstall(options) == EFI_SUCCESS) {
    UINT8 record[81] = {};
    record[QUIET_BOOT_BYTE_OFFSET] = quiet % 4;
    gRT->SetVariable(const_cast<CHAR16 *>(u"KELORBSetup"), const_cast<EFI_GUID *>(&SETUP_PASSWORD_VARIABLE_GUID),
                     EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(record), record);
    // The display reports exactly the fuzzer's bytes: a copy of that size,
    // so that a read past it is caught.
    std::vector<uint8_t> copy(edid, edid + edidSize);
    EFI_EDID_ACTIVE_PROTOCOL *active = nullptr;
    if (gBS->HandleProtocol(HostDisplayHandle(), &EFI_EDID_ACTIVE_PROTOCOL_GUID, reinterpret_cast<VOID **>(&active)) ==
            EFI_SUCCESS &&
        active != nullptr) {
      active->SizeOfEdid = static_cast<UINT32>(copy.size());
      active->Edid = copy.empty() ? nullptr : copy.data();
    }
    LocateGop();
    (void)SetGopModeFromEdid();
    EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
    if (gBS->LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&gop)) ==
            EFI_SUCCESS &&
        gop->Mode->Mode >= gop->Mode->MaxMode) {
      __builtin_trap();
    }
    gGop = nullptr;
  }
  HostFirmwareStop();
  return 0;
}
