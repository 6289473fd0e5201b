// Feeds the readers of IDENTIFY data what a disk may report: the disk
// security list reads the model (words 27-46) from the Disk Info protocol
// of a disk whose IDENTIFY data has any length and content, and the legacy
// disk names read word 76 of the compatibility module's HDD_INFO blocks for
// an ATAPI device at any channel and BBS index. Nothing may fault or read
// past the data, and no model or label shown may hold a control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hdd_security.h"
#include "hdd_security_sim.h"
#include "hii/host_hii.h"
#include "hii_strings.h"
#include "host_firmware.h"
#include "legacy_groups.h"
#include "misc/host_misc.h"
#include "startup.h"

extern UINT64 gSetupHiiHandle;

namespace {

bool Shown(UINT16 id) {
  CHAR16 *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle), id, nullptr);
  bool shown = true;
  for (const CHAR16 *c = text; c != nullptr && *c != 0; c++) shown = shown && *c >= 0x20 && *c != 0x7F;
  FreePoolAndClear(&text);
  return shown;
}

// A package list of one en-US string package with only its language name:
// the strings the disk list makes go there, without the cost of the
// program's nine languages on every run.
std::vector<uint8_t> SmallPackageList() {
  std::vector<uint8_t> strings = {0, 0, 0, 0x04, 52, 0, 0, 0, 52, 0, 0, 0};
  strings.resize(strings.size() + 32, 0);           // language window
  strings.insert(strings.end(), {1, 0});            // language name: string 1
  strings.insert(strings.end(), {'e', 'n', '-', 'U', 'S', 0});
  strings.push_back(0x14);                          // one UCS-2 string
  for (char c : std::string("English")) strings.insert(strings.end(), {static_cast<uint8_t>(c), 0});
  strings.insert(strings.end(), {0, 0, 0x00});      // its end, then the blocks' end
  strings[0] = static_cast<uint8_t>(strings.size());
  std::vector<uint8_t> list(16, 0x5A);              // package list GUID
  size_t total = 20 + strings.size() + 4;
  for (int i = 0; i < 4; i++) list.push_back(static_cast<uint8_t>(total >> (8 * i)));
  list.insert(list.end(), strings.begin(), strings.end());
  list.insert(list.end(), {4, 0, 0, 0xDF});         // end package
  return list;
}

// An ATAPI device's handle: PciRoot/Pci(1,1)/Ata(channel, device, 0).
EFI_HANDLE AtapiHandle(UINT8 channel, UINT8 device, std::vector<uint8_t> *path) {
  *path = {2, 1, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0,  // PciRoot(0)
           1, 1, 6, 0, 1, 1,                                  // Pci(1,1)
           3, 1, 8, 0, channel, device, 0, 0,                 // Ata
           0x7F, 0xFF, 4, 0};
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(gBS->InstallProtocolInterface(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                              path->data()))) {
    return nullptr;
  }
  return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4 || size > 4096) return 0;
  if (HostFirmwareStart() == nullptr) return 0;
  HostMiscServicesInstall();
  HostHiiInstall();
  static const std::vector<uint8_t> strings = SmallPackageList();
  EFI_HII_HANDLE own = nullptr;
  HostHiiDatabase()->NewPackageList(HostHiiDatabase(),
                                    reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(strings.data()), nullptr,
                                    &own);
  gSetupHiiHandle = reinterpret_cast<UINT64>(own);
  HddSimDiskOptions options;
  options.port = data[0];
  options.identify.assign(data + 4, data + size);
  if (HddSimAddDisk(options) >= 0 && EnumerateHddSecDevices() == 1) {
    HDD_SECURITY_DEVICE *device = GetHddSecDevice(0);
    if (device == nullptr || !Shown(device->ModelStringId) || !Shown(device->LabelStringId)) abort();
    (void)UpdateIdeSecDevVariable(0);
  }
  // The same bytes as the channels' IDENTIFY blocks, master then slave.
  std::vector<HDD_INFO> channels(1 + data[1] % 4, HDD_INFO{});
  size_t at = 4;
  for (HDD_INFO &channel : channels) {
    for (ATAPI_IDENTIFY &identify : channel.IdentifyDrive) {
      size_t take = size - at < sizeof(identify) ? size - at : sizeof(identify);
      memcpy(&identify, data + at, take);
      at += take;
    }
  }
  std::vector<uint8_t> path;
  EFI_HANDLE atapi = AtapiHandle(data[2] & 3, data[2] >> 2 & 3, &path);
  CHAR16 *name = GetLegacyDiskName(atapi, data[3], channels.data(), static_cast<UINT16>(channels.size()));
  FreePoolAndClear(&name);
  ReleaseHddSecDevices();
  ReleaseSetupStrings();
  gSetupHiiHandle = 0;
  HostFirmwareStop();
  HddSimReset();
  return 0;
}
