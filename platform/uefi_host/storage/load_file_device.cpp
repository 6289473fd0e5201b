// Load-file devices: a handle with Load File and a MAC-address device path
// that hands out one file whole, as a network boot device does.
#include <cstring>
#include <memory>

#include "driver_runtime.h"
#include "storage/storage_internal.h"
#include "uefi/protocols/load_file.h"

namespace {

// Builds simulated firmware devices that hand out one byte vector whole through the Load File
// protocol. HostAddLoadFileDevice fills in a record, publishes its device path and its interface
// on one new handle and keeps the record in gDevices. A load then arrives in DeviceLoadFile, which
// gets back to the record through the pointer stored behind the interface, and HostLoadFileCalls
// reads the record's call counter by handle. A stop callback empties the list.
struct LoadFileDevice;
// The interface must stay the first member, because DeviceLoadFile casts the protocol pointer it
// receives straight to this struct.
struct LoadFileInstance {
  EFI_LOAD_FILE_PROTOCOL protocol;
  LoadFileDevice *device;
};

struct LoadFileDevice {
  LoadFileInstance instance;
  EFI_HANDLE handle = nullptr;
  std::vector<uint8_t> devicePath;
  std::vector<uint8_t> file;
  // Size queries and refused short buffers count too, so a load that asks for the size first adds
  // 2.
  unsigned calls = 0;
};

// Installed interfaces point into these records, so they are held by pointer: when the vector
// grows, only the pointers move.
std::vector<std::unique_ptr<LoadFileDevice>> gDevices;
bool gTeardownRegistered = false;

void LoadFileTeardown() {
  gDevices.clear();
  gTeardownRegistered = false;
}

EFI_STATUS EFIAPI DeviceLoadFile(EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *FilePath, BOOLEAN,
                                 UINTN *BufferSize, VOID *Buffer) {
  if (!This || !FilePath || !BufferSize) return EFI_INVALID_PARAMETER;
  LoadFileDevice *device = reinterpret_cast<LoadFileInstance *>(This)->device;
  ++device->calls;
  // A null or short buffer gets the needed size back: 512 offered for a 1000-byte file answers
  // 1000 and copies nothing.
  if (!Buffer || *BufferSize < device->file.size()) {
    *BufferSize = device->file.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(Buffer, device->file.data(), device->file.size());
  *BufferSize = device->file.size();
  return EFI_SUCCESS;
}

}  // namespace

EFI_HANDLE HostAddLoadFileDevice(const std::vector<uint8_t> &file) {
  if (!HostFirmwareRunning() || !gBS) return nullptr;
  auto device = std::make_unique<LoadFileDevice>();
  device->file = file;
  device->instance.protocol.LoadFile = DeviceLoadFile;
  device->instance.device = device.get();
  // PciRoot(0)/Pci(0x1C,0)/MAC(...)/End.
  device->devicePath.resize(sizeof(ACPI_HID_DEVICE_PATH) + sizeof(PCI_DEVICE_PATH) + sizeof(MAC_ADDR_DEVICE_PATH) +
                            sizeof(EFI_DEVICE_PATH_PROTOCOL));
  uint8_t *at = device->devicePath.data();
  auto *root = reinterpret_cast<ACPI_HID_DEVICE_PATH *>(at);
  root->Header.Type = ACPI_DEVICE_PATH;
  root->Header.SubType = ACPI_DP;
  SetDevicePathNodeLength(&root->Header, sizeof(*root));
  root->HID = EISA_PNP_ID(0x0A03);
  auto *pci = reinterpret_cast<PCI_DEVICE_PATH *>(at += sizeof(*root));
  pci->Header.Type = HARDWARE_DEVICE_PATH;
  pci->Header.SubType = HW_PCI_DP;
  SetDevicePathNodeLength(&pci->Header, sizeof(*pci));
  pci->Device = 0x1C;
  auto *mac = reinterpret_cast<MAC_ADDR_DEVICE_PATH *>(at += sizeof(*pci));
  mac->Header.Type = MESSAGING_DEVICE_PATH;
  mac->Header.SubType = MSG_MAC_ADDR_DP;
  SetDevicePathNodeLength(&mac->Header, sizeof(*mac));
  // The last byte keeps the paths apart: the first device ends in 0x56, the second in 0x57.
  const uint8_t address[6] = {0x52, 0x54, 0x00, 0x12, 0x34, static_cast<uint8_t>(0x56 + gDevices.size())};
  memcpy(&mac->MacAddress, address, sizeof(address));
  mac->IfType = 1;
  auto *end = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(at + sizeof(*mac));
  end->Type = END_DEVICE_PATH_TYPE;
  end->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(end, sizeof(*end));

  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = gBS->InstallProtocolInterface(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                                    device->devicePath.data());
  if (!EFI_ERROR(status))
    status = gBS->InstallProtocolInterface(&handle, &EFI_LOAD_FILE_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                           &device->instance.protocol);
  if (EFI_ERROR(status)) return nullptr;
  device->handle = handle;
  // The callback is registered once for all devices; the teardown resets the flag, so the next run
  // registers it again.
  if (!gTeardownRegistered) {
    HostAtStop(LoadFileTeardown);
    gTeardownRegistered = true;
  }
  gDevices.push_back(std::move(device));
  return handle;
}

unsigned HostLoadFileCalls(EFI_HANDLE handle) {
  for (const auto &device : gDevices)
    if (device->handle == handle) return device->calls;
  return 0;
}
