// Feeds the readers of the boot manager's variables what another program
// may have stored: the input is a list of (variable, length, bytes) that
// fills Boot####, Driver####, Key####, BootOrder, "LegacyDevOrder" and
// "DisabledDevs" before the enumeration, the key load, the entry view and
// the BBS priorities run over the board's devices. Nothing may read past
// a value or fault, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "board_sim/boot/board_boot_devices.h"
#include "boot_hotkeys.h"
#include "boot_options.h"
#include "driver_runtime.h"
#include "host_firmware.h"
#include "legacy_groups.h"
#include "misc/host_misc.h"

namespace {

struct Target {
  const char16_t *name;
  const EFI_GUID *guid;
};
const Target kTargets[] = {
    {u"Boot0001", &EFI_GLOBAL_VARIABLE_GUID}, {u"Boot0002", &EFI_GLOBAL_VARIABLE_GUID},
    {u"Boot0003", &EFI_GLOBAL_VARIABLE_GUID}, {u"Driver0001", &EFI_GLOBAL_VARIABLE_GUID},
    {u"Key0001", &EFI_GLOBAL_VARIABLE_GUID},  {u"BootOrder", &EFI_GLOBAL_VARIABLE_GUID},
    {u"LegacyDevOrder", &LEGACY_DEV_ORDER_GUID}, {u"DisabledDevs", &DISABLED_DEVS_GUID},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 8192) return 0;
  LOAD_OPTION_VIEW view;
  (void)ParseLoadOption(data, size, &view);
  BOOT_OPTION_HOTKEY row;
  UINT32 crc = 0;
  (void)ParseKeyOption(data, size, &row, &crc);

  if (HostFirmwareStart() == nullptr) return 0;
  HostMiscServicesInstall();
  BoardAddBootDevices("/tmp", "/tmp");
  for (size_t at = 0; at + 3 <= size;) {
    const Target &target = kTargets[data[at] % (sizeof(kTargets) / sizeof(kTargets[0]))];
    size_t length = data[at + 1] | (static_cast<size_t>(data[at + 2]) << 8);
    at += 3;
    if (length > size - at) length = size - at;
    std::vector<uint8_t> value(data + at, data + at + length);
    at += length;
    gRT->SetVariable(const_cast<CHAR16 *>(target.name), const_cast<EFI_GUID *>(target.guid), 7, value.size(),
                     value.data());
  }
  EnumerateLoadOptions();
  LoadBootOptionHotkeys();
  UINT16 entries = GetBootEntryCount();
  for (UINTN entry = 0; entry <= entries; entry++) {
    (void)GetBootOptionNameByIndex(entry, FALSE);
    (void)IsBootOptionDisabledByIndex(entry, FALSE, FALSE);
  }
  for (UINT64 i = 0; i < gBootOptionCount; i++) {
    (void)GetBootOptionName(&gBootOptions[i]);
    (void)SetBbsPrioritiesForBoot(&gBootOptions[i], nullptr, 0);
  }
  (void)AssignPrioritiesInBootOrder(1);
  FreeLoadOptions();
  ClearBootOptionHotkeys();
  HostFirmwareStop();
  return 0;
}
