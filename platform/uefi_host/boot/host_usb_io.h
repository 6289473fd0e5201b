// USB I/O on the host: a simulated USB device answers its device
// descriptor, languages and serial-number string, and its Disk I/O is
// opened by a stand-in storage driver, as a USB mass-storage stack leaves
// it, so that code can go from the USB device to its file system.
#pragma once

#include <cstdint>
#include <string>

#include "host_firmware.h"

struct HostUsbDevice {
  uint16_t vendorId = 0x0781;
  uint16_t productId = 0x5581;
  uint8_t deviceClass = 0, deviceSubClass = 0, deviceProtocol = 0;
  std::u16string serialNumber;  // empty: the device has no serial string
};

// Installs USB I/O on `device` (a drive handle with Disk I/O) and opens its
// Disk I/O BY_DRIVER with the device itself as the controller. Returns
// EFI_SUCCESS or the failing status.
EFI_STATUS HostAddUsbIo(EFI_HANDLE device, const HostUsbDevice &description);
