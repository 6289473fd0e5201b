// Feeds the legacy groups what the compatibility module and other programs
// report: the BBS table's entries (every field, the handle among a few real
// ones or any value), their description strings in real-mode memory, the
// HDD_INFO channels' IDENTIFY word 76, and "LegacyDevOrder", BootOrder and
// "DisabledDevs" as stored. The groups are rebuilt and named, their
// priorities set and reordered; nothing may fault or read past a table,
// a record or a string, whatever the bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board_sim/boot/board_boot_devices.h"
#include "boot/host_legacy_bios.h"
#include "boot_options.h"
#include "drive_names.h"
#include "driver_runtime.h"
#include "host_firmware.h"
#include "legacy_groups.h"
#include "misc/host_misc.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kEntryBytes = sizeof(BBS_TABLE);
constexpr size_t kMaxEntries = 12;

// Takes `count` bytes from the input; false when it has run out.
struct Input {
  const uint8_t *data;
  size_t size, at = 0;
  bool Take(size_t count, const uint8_t **out) {
    if (size - at < count) return false;
    *out = data + at;
    at += count;
    return true;
  }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

void Put16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// A legacy group's option: a BBS node of `type`.
void StoreGroup(uint16_t number, uint16_t type) {
  Bytes path = {5, 1, 10, 0};
  Put16(path, type);
  Put16(path, 0);
  path.insert(path.end(), {'G', 0, 0x7F, 0xFF, 4, 0});
  Bytes value = {1, 0, 0, 0};
  Put16(value, static_cast<uint16_t>(path.size()));
  for (char c : std::string("Group")) Put16(value, static_cast<uint8_t>(c));
  Put16(value, 0);
  value.insert(value.end(), path.begin(), path.end());
  char16_t name[] = u"Boot0000";
  name[6] = static_cast<char16_t>(u'0' + (number >> 4));
  name[7] = static_cast<char16_t>(u'0' + (number & 0xF));
  gRT->SetVariable(reinterpret_cast<CHAR16 *>(name), &EFI_GLOBAL_VARIABLE_GUID, 7, value.size(), value.data());
}

void StoreVariable(const char16_t *name, const EFI_GUID &guid, Input *in) {
  size_t length = in->Byte();
  length |= static_cast<size_t>(in->Byte()) << 8;
  if (length > in->size - in->at) length = in->size - in->at;
  const uint8_t *bytes = nullptr;
  in->Take(length, &bytes);
  gRT->SetVariable(reinterpret_cast<CHAR16 *>(const_cast<char16_t *>(name)), const_cast<EFI_GUID *>(&guid), 7,
                   length, const_cast<uint8_t *>(bytes));
}

const std::string &Folder() {
  static const std::string folder = [] {
    std::string pattern = "/tmp/fuzz-bbs-table-" + std::to_string(getpid()) + "-XXXXXX";
    char *made = mkdtemp(pattern.data());
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  Input in{data, size};
  size_t entries = 1 + in.Byte() % kMaxEntries;
  size_t channels = in.Byte() % 3;
  const uint8_t *table = nullptr;
  if (!in.Take(entries * kEntryBytes, &table)) return 0;
  if (HostFirmwareStart() == nullptr) return 0;
  HostMiscServicesInstall();
  BoardBootDevices devices = BoardAddBootDevices(Folder(), Folder(), false);
  // Descriptions: a length (0: none) and the text, which may hold any byte.
  std::vector<HostBbsDevice> bbs(entries);
  for (HostBbsDevice &device : bbs) {
    const uint8_t *text = nullptr;
    size_t length = in.Byte() % 60;
    if (in.Take(length, &text)) device.description.assign(reinterpret_cast<const char *>(text), length);
  }
  std::vector<HDD_INFO> hdd(channels, HDD_INFO{});
  for (HDD_INFO &channel : hdd) {
    channel.Status = static_cast<UINT16>(in.Byte() | (in.Byte() << 8));
    for (ATAPI_IDENTIFY &identify : channel.IdentifyDrive) {
      identify.Raw[76] = static_cast<UINT16>(in.Byte() | (in.Byte() << 8));
    }
  }
  HostLegacyBiosInstall(bbs, hdd);
  // Every field as the input has it, but the description's address (where
  // the strings are) and a handle chosen among the board's devices or kept.
  BBS_TABLE *entry = HostBbsTable();
  for (size_t i = 0; entry != nullptr && i < entries; i++) {
    UINT16 offset = entry[i].DescStringOffset, segment = entry[i].DescStringSegment;
    memcpy(&entry[i], table + i * kEntryBytes, kEntryBytes);
    entry[i].DescStringOffset = offset;
    entry[i].DescStringSegment = segment;
    EFI_HANDLE handles[] = {nullptr, devices.disk, devices.stick};
    UINT32 choice = entry[i].IBV1 & 3;
    if (choice != 3) {
      uint64_t handle = reinterpret_cast<uintptr_t>(handles[choice]);
      entry[i].IBV1 = static_cast<UINT32>(handle);
      entry[i].IBV2 = static_cast<UINT32>(handle >> 32);
    }
  }
  const uint16_t kTypes[] = {BBS_FLOPPY, BBS_HARDDISK, BBS_CDROM, BBS_USB, BBS_EMBED_NETWORK, BBS_BEV_DEVICE};
  for (uint16_t g = 0; g < 6; g++) StoreGroup(static_cast<uint16_t>(0x10 + g), kTypes[g]);
  Bytes order;
  for (uint16_t g = 0; g < 6; g++) Put16(order, static_cast<uint16_t>(0x10 + g));
  gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &EFI_GLOBAL_VARIABLE_GUID, 7, order.size(), order.data());
  StoreVariable(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID, &in);
  StoreVariable(u"DisabledDevs", DISABLED_DEVS_GUID, &in);
  if ((in.Byte() & 1) != 0) StoreVariable(u"BootOrder", EFI_GLOBAL_VARIABLE_GUID, &in);

  EnumerateLoadOptions();
  UINT16 entryCount = GetBootEntryCount();
  for (UINTN e = 0; e <= entryCount; e++) (void)GetBootOptionNameByIndex(e, FALSE);
  for (UINT64 i = 0; i < gBootOptionCount; i++) {
    const BOOT_OPTION *group = &gBootOptions[i];
    for (UINTN k = 0; group->Devices != nullptr && k < group->DeviceCount; k++) {
      const CHAR16 *name = group->Devices[k].Name;
      for (UINTN c = 0; c < sizeof(group->Devices[k].Name) / sizeof(CHAR16) && name[c] != 0; c++) {
        if (IsControlCharacter(name[c])) abort();
      }
    }
    (void)GetLegacyGroupCurrentName(group);
    for (UINTN k = 0; k <= group->DeviceCount; k++) {
      (void)IsLegacyDeviceDisabled(group, k, TRUE);
      (void)IsLegacyDeviceDisabled(group, k, FALSE);
    }
    (void)SetBbsPrioritiesForBoot(group, nullptr, 0);
    if (group->DeviceCount != 0) (void)PrioritizeLegacyDevice(group, in.Byte() % (group->DeviceCount + 1u));
  }
  for (UINTN n = 0; n < 8; n++) SelectLegacyGroupByIndex(n);
  (void)AssignPrioritiesInBootOrder(1);
  for (size_t i = 0; entry != nullptr && i < entries; i++) (void)IsBbsDeviceInDisabledDevs(&entry[i]);
  FreeLoadOptions();
  HostFirmwareStop();
  return 0;
}
