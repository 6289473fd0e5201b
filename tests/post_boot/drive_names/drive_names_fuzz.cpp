// Feeds the drive names what other drivers report: the disk's kind, port
// and controller identity, the chipset's strap bytes and the name its disk
// driver answers through Component Name 2. The options on the disk are
// renamed as on entering setup; nothing may fault, and no name shown may
// hold a control character, whatever the name was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "board_disks.h"
#include "boot_options.h"
#include "drive_names.h"
#include "driver_runtime.h"
#include "host_firmware.h"
#include "misc/host_cpu.h"
#include "misc/host_misc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The controllers the naming tells apart, and one it does not know.
const uint16_t kDeviceIds[] = {0x7901, 0x7904, 0x43B5, 0x43B6, 0x43B7, 0x43B8, 0x43C8, 0x9215};

void Put16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void StoreOption(char16_t digit, const std::u16string &name, const Bytes &path) {
  Bytes value = {1, 0, 0, 0};
  Put16(value, static_cast<uint16_t>(path.size()));
  for (char16_t c : name) Put16(value, c);
  Put16(value, 0);
  value.insert(value.end(), path.begin(), path.end());
  char16_t variable[] = u"Boot0000";
  variable[7] = digit;
  gRT->SetVariable(reinterpret_cast<CHAR16 *>(variable), &EFI_GLOBAL_VARIABLE_GUID, 7, value.size(), value.data());
}

bool Shown(const CHAR16 *text) {
  for (; text != nullptr && *text != 0; text++) {
    if (*text < 0x20 || (*text >= 0x7F && *text <= 0x9F)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 11 || size > 4096) return 0;
  if (HostFirmwareStart() == nullptr) return 0;
  HostMiscServicesInstall();
  const uint32_t straps[] = {0xFED81676, 0xFED8161A, 0xFED8173E, 0xFED816D2};
  for (int i = 0; i < 4; i++) HostMmioMap(straps[i], 1, data[6 + i]);
  BoardDiskSpec spec;
  spec.kind = static_cast<BoardDiskKind>(data[0] % 3);
  spec.port = data[1];
  spec.pciDevice = data[2] % 32;
  spec.pciFunction = data[3] % 8;
  spec.pciVendor = (data[4] & 0x80) != 0 ? 0x144D : 0x1022;
  spec.pciDeviceId = kDeviceIds[data[4] % (sizeof(kDeviceIds) / sizeof(kDeviceIds[0]))];
  spec.fileSystem = (data[10] & 1) == 0;
  spec.named = (data[10] & 2) == 0;
  spec.partitionTag = 1;
  // The driver's name: the rest as UCS-2, up to its first NUL.
  for (size_t at = 11; at + 1 < size; at += 2) {
    char16_t c = static_cast<char16_t>(data[at] | (data[at + 1] << 8));
    if (c == 0) break;
    spec.name.push_back(c);
  }
  if (spec.name.empty()) spec.name = u"-";
  BoardDisk disk;
  if (BoardAddDisk(spec, &disk)) {
    StoreOption(u'0', u"Short form", BoardDiskShortFormPath(disk, u"\\EFI\\BOOT\\BOOTX64.EFI"));
    Bytes order;
    Put16(order, 0);
    gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &EFI_GLOBAL_VARIABLE_GUID, 7, order.size(), order.data());
    EnumerateLoadOptions();
    RenameHddBootOptions(0, 0);
    for (UINT64 i = 0; i < gBootOptionCount; i++) {
      if (!Shown(gBootOptions[i].Description)) abort();
    }
    CHAR16 model[DRIVE_MODEL_CHARS];
    if (DriveModelName(disk.partition, model) >= DRIVE_MODEL_CHARS || !Shown(model)) abort();
    (void)SataConnectorOfDisk(disk.disk);
    FreeLoadOptions();
  }
  HostFirmwareStop();
  return 0;
}
