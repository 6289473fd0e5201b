// The host's USB I/O: only the descriptor and string members answer; the
// transfer members report EFI_UNSUPPORTED.
#include <cstring>
#include <map>
#include <memory>

#include "boot/host_usb_io.h"
#include "driver_runtime.h"
#include "uefi/protocols/disk_io.h"
#include "uefi/protocols/usb_io.h"

namespace {

// Publishes a USB I/O interface on a device handle and answers its calls from a record the host
// keeps for that device. HostAddUsbIo fills the record, installs its protocol member and then
// opens the handle's disk I/O as a driver. Only when both succeed does the record move into gUsb,
// where it lives until the stop hook clears the state. Calls arrive with just the protocol
// pointer, which is cast back to the record.
struct UsbDevice {
  EFI_USB_IO_PROTOCOL protocol{};  // first, so the protocol pointer is the record's
  HostUsbDevice description;
  UINT16 languages[1] = {0x0409};
};

struct UsbState {
  // Held by pointer because the installed interface lies inside the record, so its address must
  // not change as the map grows.
  std::map<EFI_HANDLE, std::unique_ptr<UsbDevice>> devices;
  bool teardownRegistered = false;
};
UsbState gUsb;

UsbDevice *DeviceOf(EFI_USB_IO_PROTOCOL *This) { return reinterpret_cast<UsbDevice *>(This); }

EFI_STATUS EFIAPI GetDeviceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_DESCRIPTOR *descriptor) {
  if (This == nullptr || descriptor == nullptr) return EFI_INVALID_PARAMETER;
  const HostUsbDevice &d = DeviceOf(This)->description;
  // Fields not set below stay zero, so the manufacturer and product string indexes report no
  // string.
  EFI_USB_DEVICE_DESCRIPTOR out{};
  out.Length = sizeof(out);
  out.DescriptorType = 1;
  out.BcdUSB = 0x0200;
  out.DeviceClass = d.deviceClass;
  out.DeviceSubClass = d.deviceSubClass;
  out.DeviceProtocol = d.deviceProtocol;
  out.MaxPacketSize0 = 64;
  out.IdVendor = d.vendorId;
  out.IdProduct = d.productId;
  // Index 3 must match the one id GetStringDescriptor accepts; 0 means the device has no serial
  // string.
  out.StrSerialNumber = d.serialNumber.empty() ? 0 : 3;
  out.NumConfigurations = 1;
  memcpy(descriptor, &out, sizeof(out));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetSupportedLanguages(EFI_USB_IO_PROTOCOL *This, UINT16 **table, UINT16 *size) {
  if (This == nullptr || table == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  *table = DeviceOf(This)->languages;
  *size = sizeof(DeviceOf(This)->languages);
  return EFI_SUCCESS;
}

// The string is a pool copy the caller frees, as the USB bus driver gives it.
EFI_STATUS EFIAPI GetStringDescriptor(EFI_USB_IO_PROTOCOL *This, UINT16 language, UINT8 id, CHAR16 **string) {
  if (This == nullptr || string == nullptr) return EFI_INVALID_PARAMETER;
  const HostUsbDevice &d = DeviceOf(This)->description;
  if (language != 0x0409 || id != 3 || d.serialNumber.empty()) return EFI_NOT_FOUND;
  // A serial of 4 characters takes 10 bytes: 8 are copied, and the zeroed last 2 end the string.
  size_t bytes = (d.serialNumber.size() + 1) * sizeof(CHAR16);
  auto *copy = static_cast<CHAR16 *>(RuntimeAllocZeroed(bytes));
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  memcpy(copy, d.serialNumber.data(), bytes - sizeof(CHAR16));
  *string = copy;
  return EFI_SUCCESS;
}

// The fresh state also clears teardownRegistered, so the next run registers its hook again.
void Teardown() { gUsb = UsbState{}; }

}  // namespace

EFI_STATUS HostAddUsbIo(EFI_HANDLE device, const HostUsbDevice &description) {
  if (!HostFirmwareRunning() || gBS == nullptr || device == nullptr) return EFI_NOT_READY;
  if (!gUsb.teardownRegistered) {
    HostAtStop(Teardown);
    gUsb.teardownRegistered = true;
  }
  auto usb = std::make_unique<UsbDevice>();
  usb->description = description;
  usb->protocol.UsbGetDeviceDescriptor = GetDeviceDescriptor;
  usb->protocol.UsbGetSupportedLanguages = GetSupportedLanguages;
  usb->protocol.UsbGetStringDescriptor = GetStringDescriptor;
  EFI_HANDLE handle = device;
  EFI_STATUS status = gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID *>(&EFI_USB_IO_PROTOCOL_GUID),
                                                    EFI_NATIVE_INTERFACE, &usb->protocol);
  if (EFI_ERROR(status)) return status;
  VOID *diskIo = nullptr;
  status = gBS->OpenProtocol(device, const_cast<EFI_GUID *>(&EFI_DISK_IO_PROTOCOL_GUID), &diskIo, HostImageHandle(),
                             device, EFI_OPEN_PROTOCOL_BY_DRIVER);
  // The interface must come off before returning, since the record it points into is freed with
  // `usb`.
  if (EFI_ERROR(status)) {
    gBS->UninstallProtocolInterface(device, const_cast<EFI_GUID *>(&EFI_USB_IO_PROTOCOL_GUID), &usb->protocol);
    return status;
  }
  gUsb.devices[device] = std::move(usb);
  return EFI_SUCCESS;
}
