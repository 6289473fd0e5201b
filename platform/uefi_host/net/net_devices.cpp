// Network devices: creation over a packet socket with a MAC device path
// and the protocols on one handle, removal, and teardown at firmware stop.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "driver_runtime.h"
#include "net/net_internal.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/dhcp4.h"
#include "uefi/protocols/tcp4.h"
#include "uefi/protocols/udp4.h"

namespace host_net {
namespace {

// Creates, finds and frees the network devices, which gDevices owns once their protocols are
// installed. HostAddNetDevice opens the socket, lets each service fill its part of the device, and
// installs everything on one new handle. That handle is the key for removal and statistics. A
// device ends through HostRemoveNetDevice, or through NetTeardown when the firmware stops; both
// finish in FreeDevice.
std::vector<NetDevice *> gDevices;
bool gTeardownRegistered = false;

// Grows the path by one zeroed node and fills in its header. The resize may move the buffer, so
// the returned pointer is good only until the next append; BuildDevicePath finishes each node
// before adding another.
template <typename Node>
Node *AppendNode(std::vector<uint8_t> &path, UINT8 type, UINT8 subType) {
  size_t offset = path.size();
  path.resize(offset + sizeof(Node), 0);
  auto *header = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path.data() + offset);
  header->Type = type;
  header->SubType = subType;
  SetDevicePathNodeLength(header, sizeof(Node));
  return reinterpret_cast<Node *>(path.data() + offset);
}

// PciRoot(0)/Pci(0x19,index)/MAC(address,1)/End.
std::vector<uint8_t> BuildDevicePath(const uint8_t mac[6], unsigned index) {
  std::vector<uint8_t> path;
  ACPI_HID_DEVICE_PATH *root = AppendNode<ACPI_HID_DEVICE_PATH>(path, ACPI_DEVICE_PATH, ACPI_DP);
  root->HID = EISA_PNP_ID(0x0A03);
  root->UID = 0;
  PCI_DEVICE_PATH *pci = AppendNode<PCI_DEVICE_PATH>(path, HARDWARE_DEVICE_PATH, HW_PCI_DP);
  pci->Device = 0x19;
  pci->Function = static_cast<UINT8>(index);
  MAC_ADDR_DEVICE_PATH *node = AppendNode<MAC_ADDR_DEVICE_PATH>(path, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP);
  memcpy(node->MacAddress.Addr, mac, 6);
  node->IfType = 1;
  AppendNode<EFI_DEVICE_PATH_PROTOCOL>(path, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE);
  return path;
}

// Releases what the device owns, with children and stack going before the socket they send
// through. It does not uninstall the device's protocols or close its poll timer, so a caller that
// removes a live device must do both first.
void FreeDevice(NetDevice *device) {
  ManagedNetworkTeardown(device);
  Ip4Teardown(device);
  Dhcp4Teardown(device);
  Udp4Teardown(device);
  Tcp4Teardown(device);
  StackDetach(device);
  if (device->fd >= 0) ClosePacketSocket(device->fd, &device->ring);
  delete device->socketBatch;
  delete device;
}

void NetTeardown() {
  for (NetDevice *device : gDevices) FreeDevice(device);
  gDevices.clear();
  // Reset so that a device added in a later firmware run registers the teardown again.
  gTeardownRegistered = false;
}

NetDevice *FindDevice(EFI_HANDLE handle) {
  for (NetDevice *device : gDevices)
    if (device->handle == handle) return device;
  return nullptr;
}

}  // namespace
}  // namespace host_net

using namespace host_net;

EFI_HANDLE HostAddNetDevice(const HostNetDeviceOptions &options) {
  if (!HostFirmwareRunning() || gBS == nullptr) return nullptr;
  std::string error;
  NetDevice *device = new NetDevice();
  // Besides the descriptor, this fills in the MAC address and the ring. The device path is built
  // from that address, so the socket must be opened first.
  device->fd = OpenPacketSocket(options, device->mac, &device->ring, &error);
  if (device->fd < 0) {
    fprintf(stderr, "host net: %s\n", error.c_str());
    // A plain delete is enough here: no service has been set up and no socket is open.
    delete device;
    return nullptr;
  }
  if (!gTeardownRegistered) {
    HostAtStop(NetTeardown);
    gTeardownRegistered = true;
  }
  device->interfaceName = options.interfaceName;
  device->options = options;
  // The number of devices already present becomes the PCI function, so the first device gets 0.
  // The installed interface points into this vector, which must stay unchanged until the
  // uninstall.
  device->devicePath = BuildDevicePath(device->mac, static_cast<unsigned>(gDevices.size()));
  InitSimpleNetwork(device);
  InitManagedNetwork(device);
  InitIp4Service(device);
  InitDhcp4Service(device);
  InitUdp4Service(device);
  InitTcp4Service(device);
  // A null handle makes the firmware create a new one, and all the protocols land on it together.
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = gBS->InstallMultipleProtocolInterfaces(
      &handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, device->devicePath.data(), &EFI_SIMPLE_NETWORK_PROTOCOL_GUID,
      &device->snp.protocol, &EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID, &device->mnpBinding.protocol,
      &EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID, &device->ip4Binding.protocol,
      &EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID, &device->dhcp4Binding.protocol,
      &EFI_UDP4_SERVICE_BINDING_PROTOCOL_GUID, &device->udp4Binding.protocol,
      &EFI_TCP4_SERVICE_BINDING_PROTOCOL_GUID, &device->tcp4Binding.protocol, nullptr);
  if (EFI_ERROR(status)) {
    fprintf(stderr, "host net: installing the device's protocols failed (0x%llx)\n",
            static_cast<unsigned long long>(status));
    // The device is not in gDevices yet, so freeing it here leaves no stale entry for NetTeardown.
    FreeDevice(device);
    return nullptr;
  }
  device->handle = handle;
  gDevices.push_back(device);
  return handle;
}

bool HostRemoveNetDevice(EFI_HANDLE handle) {
  NetDevice *device = FindDevice(handle);
  if (device == nullptr) return false;
  // The timer goes first, so that no poll can run on the device while it is being taken apart.
  if (device->pollTimer != nullptr) gBS->CloseEvent(device->pollTimer);
  gBS->UninstallMultipleProtocolInterfaces(
      handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, device->devicePath.data(), &EFI_SIMPLE_NETWORK_PROTOCOL_GUID,
      &device->snp.protocol, &EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID, &device->mnpBinding.protocol,
      &EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID, &device->ip4Binding.protocol,
      &EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID, &device->dhcp4Binding.protocol,
      &EFI_UDP4_SERVICE_BINDING_PROTOCOL_GUID, &device->udp4Binding.protocol,
      &EFI_TCP4_SERVICE_BINDING_PROTOCOL_GUID, &device->tcp4Binding.protocol, nullptr);
  // The entry is dropped before the device is freed, so NetTeardown cannot free it again.
  for (auto it = gDevices.begin(); it != gDevices.end(); ++it) {
    if (*it == device) {
      gDevices.erase(it);
      break;
    }
  }
  FreeDevice(device);
  return true;
}

// Copies the running frame counters and takes the child counts from the lists at the time of the
// call. An unknown handle gives all zeros, which looks the same as an idle device.
HostNetDeviceCounters HostNetDeviceStats(EFI_HANDLE handle) {
  NetDevice *device = FindDevice(handle);
  if (device == nullptr) return HostNetDeviceCounters();
  HostNetDeviceCounters counters = device->counters;
  counters.dhcp4Children = static_cast<uint32_t>(device->dhcp4Children.size());
  counters.udp4Children = static_cast<uint32_t>(device->udp4Children.size());
  counters.tcp4Children = static_cast<uint32_t>(device->tcp4Children.size());
  return counters;
}
