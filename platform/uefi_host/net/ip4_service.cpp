// The IPv4 service binding of a network device: children can be made and
// opened, and report themselves unconfigured. The host has no IPv4 stack
// behind them yet, so Configure is refused and the datagram members answer
// EFI_NOT_STARTED, as for any instance never configured.
#include "driver_runtime.h"
#include "net/net_internal.h"

namespace host_net {
namespace {

// Builds the function table for IPv4 children and keeps the device's list of them. The child
// members reach the device by casting This back to the instance around it, so protocol must stay
// at the start of Ip4ChildInstance; a null This ends in EFI_INVALID_PARAMETER. InitIp4Service has
// to run before the binding is installed. CreateChild then adds to ip4Children, DestroyChild takes
// entries out, and Ip4Teardown frees what is left.
NetDevice *DeviceOf(EFI_IP4_PROTOCOL *This) {
  return This == nullptr ? nullptr : reinterpret_cast<Ip4ChildInstance *>(This)->device;
}

EFI_STATUS EFIAPI GetModeData(EFI_IP4_PROTOCOL *This, EFI_IP4_MODE_DATA *modeData,
                              EFI_MANAGED_NETWORK_CONFIG_DATA *mnpConfig, EFI_SIMPLE_NETWORK_MODE *snpMode) {
  NetDevice *device = DeviceOf(This);
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  // Each output is optional and skipped when null. Clearing the structure first leaves every mode
  // field but MaxPacketSize at zero.
  if (modeData != nullptr) {
    *modeData = {};
    modeData->MaxPacketSize = kMaxPacketSize - 20;
  }
  if (mnpConfig != nullptr) *mnpConfig = {};
  if (snpMode != nullptr) *snpMode = device->mode;
  return EFI_SUCCESS;
}

// A null configuration, the UEFI way to ask for a reset, gets the same refusal: no state was ever
// set that could be reset.
EFI_STATUS EFIAPI Configure(EFI_IP4_PROTOCOL *This, EFI_IP4_CONFIG_DATA *) {
  return DeviceOf(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Groups(EFI_IP4_PROTOCOL *This, BOOLEAN, EFI_IPv4_ADDRESS *) {
  return DeviceOf(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI Routes(EFI_IP4_PROTOCOL *This, BOOLEAN, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *,
                         EFI_IPv4_ADDRESS *) {
  return DeviceOf(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_STARTED;
}

// Serves as Transmit, Receive and Cancel, which share one signature. The token is neither read nor
// signalled, so the caller must not wait on its event.
EFI_STATUS EFIAPI TokenMember(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *) {
  return DeviceOf(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI Poll(EFI_IP4_PROTOCOL *This) {
  return DeviceOf(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *childHandle) {
  if (This == nullptr || childHandle == nullptr) return EFI_INVALID_PARAMETER;
  NetDevice *device = reinterpret_cast<ServiceBindingInstance *>(This)->device;
  Ip4ChildInstance *child = new Ip4ChildInstance();
  child->device = device;
  child->protocol.GetModeData = GetModeData;
  child->protocol.Configure = Configure;
  child->protocol.Groups = Groups;
  child->protocol.Routes = Routes;
  child->protocol.Transmit = TokenMember;
  child->protocol.Receive = TokenMember;
  child->protocol.Cancel = TokenMember;
  child->protocol.Poll = Poll;
  EFI_STATUS status =
      gBS->InstallProtocolInterface(childHandle, &EFI_IP4_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &child->protocol);
  if (EFI_ERROR(status)) {
    delete child;
    return status;
  }
  // The handle is read back only now because a caller may pass in a null handle, and the install
  // then creates one. DestroyChild finds the child by this value.
  child->handle = *childHandle;
  device->ip4Children.push_back(child);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE childHandle) {
  if (This == nullptr || childHandle == nullptr) return EFI_INVALID_PARAMETER;
  NetDevice *device = reinterpret_cast<ServiceBindingInstance *>(This)->device;
  for (auto it = device->ip4Children.begin(); it != device->ip4Children.end(); ++it) {
    if ((*it)->handle != childHandle) continue;
    // Uninstalling comes before the delete: if the firmware refuses, the child stays in the list,
    // still whole and usable.
    EFI_STATUS status = gBS->UninstallProtocolInterface(childHandle, &EFI_IP4_PROTOCOL_GUID, &(*it)->protocol);
    if (EFI_ERROR(status)) return status;
    delete *it;
    // The erase invalidates the iterator, so the loop must be left right after it.
    device->ip4Children.erase(it);
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace

void InitIp4Service(NetDevice *device) {
  device->ip4Binding.protocol.CreateChild = CreateChild;
  device->ip4Binding.protocol.DestroyChild = DestroyChild;
  device->ip4Binding.device = device;
}

void Ip4Teardown(NetDevice *device) {
  for (Ip4ChildInstance *child : device->ip4Children) delete child;
  device->ip4Children.clear();
}

}  // namespace host_net
