// Managed Network over the device's Simple Network: the service binding
// and its children, each with its own filter, receive tokens and queue; a
// background poll timer moves frames from the device to the children.
#include <algorithm>
#include <cstring>

#include "driver_runtime.h"
#include "net/net_internal.h"

namespace host_net {
namespace {

// Moves frames both ways between one device and its Managed Network children. On receive,
// PollDevice reads frames, offers them to the DHCP and lwIP inputs, and queues copies for children
// whose filter matches; Deliver then pairs queued frames with waiting tokens. A delivered frame
// lives in an RxRecord until the driver signals its recycle event. Transmit sends and completes
// its token within the call. Configure starts the polling that all of this relies on, and the
// children's wishes are merged into one receive filter for the device.
MnpChild *ChildOf(EFI_MANAGED_NETWORK_PROTOCOL *This) {
  return This == nullptr ? nullptr : reinterpret_cast<MnpChildInstance *>(This)->child;
}

// Runs when the driver signals RecycleEvent to give a frame back. The record leaves the
// outstanding set first, so teardown cannot free it a second time. Deleting it also frees the
// frame bytes, after which the pointers in RxData are dead.
VOID EFIAPI RecycleNotify(EFI_EVENT event, VOID *context) {
  RxRecord *record = static_cast<RxRecord *>(context);
  record->child->device->outstanding.erase(record);
  gBS->CloseEvent(event);
  delete record;
}

// Hands queued frames to waiting tokens, oldest first.
void Deliver(MnpChild *child) {
  // Each round uses up one frame and one token, and stops when either runs out. With three frames
  // and two tokens, two tokens complete and the newest frame stays queued.
  while (!child->tokens.empty() && !child->queue.empty()) {
    ReceivedFrame frame = std::move(child->queue.front());
    child->queue.pop_front();
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN *token = child->tokens.front();
    // The token leaves the list before its event is signalled, so its owner may submit it again
    // from the notify without being refused as a duplicate.
    child->tokens.pop_front();
    RxRecord *record = new RxRecord();
    record->child = child;
    record->bytes = std::move(frame.bytes);
    // Taken after the move, from the record's own vector. The address, header and data pointers
    // below all point into this buffer, so it must not be resized while the driver holds the
    // frame.
    uint8_t *bytes = record->bytes.data();
    EFI_MANAGED_NETWORK_RECEIVE_DATA &data = record->data;
    // Without a recycle event the driver could not return the buffer, so the frame is dropped and
    // the token completes with an error. The loop then goes on with the next pair.
    if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, RecycleNotify, record, &data.RecycleEvent))) {
      delete record;
      token->Status = EFI_OUT_OF_RESOURCES;
      gBS->SignalEvent(token->Event);
      continue;
    }
    child->device->outstanding.insert(record);
    data.PacketLength = static_cast<UINT32>(record->bytes.size());
    data.HeaderLength = kMediaHeaderSize;
    data.AddressLength = 6;
    data.DataLength = data.PacketLength - kMediaHeaderSize;
    data.BroadcastFlag = frame.broadcast;
    // A broadcast address also has the multicast bit set, so broadcast is excluded here to keep
    // the two flags apart.
    data.MulticastFlag = frame.multicast && !frame.broadcast;
    // A unicast frame for some other address can only have passed ChildWants through promiscuous
    // receive, so comparing with the device's address is enough to set the flag.
    data.PromiscuousFlag = !frame.broadcast && !frame.multicast && memcmp(bytes, child->device->mac, 6) != 0;
    // The type is big-endian on the wire: bytes 0x08, 0x06 become 0x0806.
    data.ProtocolType = static_cast<UINT16>((bytes[12] << 8) | bytes[13]);
    data.DestinationAddress = bytes;
    data.SourceAddress = bytes + 6;
    data.MediaHeader = bytes;
    data.PacketData = bytes + kMediaHeaderSize;
    token->Status = EFI_SUCCESS;
    token->Packet.RxData = &data;
    gBS->SignalEvent(token->Event);
  }
}

// Decides whether one child takes a frame. The protocol type comes first and binds even a
// promiscuous child: with a filter of 0x0800, a frame of type 0x0806 is turned away whatever its
// address. A filter of 0 takes any type. Broadcast must be tested before multicast, because a
// broadcast frame carries both marks.
bool ChildWants(const MnpChild *child, const ReceivedFrame &frame, const uint8_t *mac) {
  const EFI_MANAGED_NETWORK_CONFIG_DATA &config = child->config;
  const uint8_t *bytes = frame.bytes.data();
  UINT16 type = static_cast<UINT16>((bytes[12] << 8) | bytes[13]);
  if (config.ProtocolTypeFilter != 0 && config.ProtocolTypeFilter != type) return false;
  if (config.EnablePromiscuousReceive) return true;
  if (frame.broadcast) return config.EnableBroadcastReceive;
  if (frame.multicast) return config.EnableMulticastReceive;
  return config.EnableUnicastReceive && memcmp(bytes, mac, 6) == 0;
}

// The timer's context is the raw device pointer, so the timer must be closed before the device is
// freed, as HostRemoveNetDevice does.
VOID EFIAPI PollNotify(EFI_EVENT, VOID *context) { PollDevice(static_cast<NetDevice *>(context)); }

}  // namespace

// Recomputes the device's filter from scratch as the union of what its users need, so it has to be
// called after each change to a child's configuration or to the list. A filter wanted by one child
// opens the device for all; ChildWants narrows it again per child.
void UpdateReceiveFilters(NetDevice *device) {
  EFI_SIMPLE_NETWORK_PROTOCOL *snp = &device->snp.protocol;
  UINT32 enable = 0;
  if (device->stack != nullptr || !device->dhcp4Children.empty())
    enable |= EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST;
  for (MnpChild *child : device->mnpChildren) {
    if (!child->configured) continue;
    if (child->config.EnableUnicastReceive) enable |= EFI_SIMPLE_NETWORK_RECEIVE_UNICAST;
    if (child->config.EnableBroadcastReceive) enable |= EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST;
    // All multicast is let in, since no group list is kept: Groups refuses to join and the list
    // passed below is empty.
    if (child->config.EnableMulticastReceive) enable |= EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;
    if (child->config.EnablePromiscuousReceive) enable |= EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS;
  }
  // Bits that are set now but no longer wanted go into the disable mask. With a current mask of
  // 0x05 and a wanted one of 0x01, the disable mask is 0x05 & ~0x01 = 0x04.
  snp->ReceiveFilters(snp, enable, device->mode.ReceiveFilterMask & ~enable, FALSE, 0, nullptr);
}

// Can be called again at any time: a state already passed is skipped and an existing timer is
// kept. The state is read afresh for the second test, so a stopped device goes through Start and
// Initialize in one call.
EFI_STATUS StartDevicePolling(NetDevice *device) {
  EFI_SIMPLE_NETWORK_PROTOCOL *snp = &device->snp.protocol;
  if (device->mode.State == EfiSimpleNetworkStopped) snp->Start(snp);
  if (device->mode.State == EfiSimpleNetworkStarted) snp->Initialize(snp, 0, 0);
  if (device->pollTimer == nullptr) {
    EFI_STATUS status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PollNotify, device,
                                         &device->pollTimer);
    if (EFI_ERROR(status)) return status;
    status = gBS->SetTimer(device->pollTimer, TimerPeriodic, kPollPeriod);
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

namespace {

// Aborts one token, or all of them when only is null. Each token is taken off the list before it
// is signalled, and RxData is cleared so that its owner finds no stale frame. found may be null
// when the caller doesn't need to know whether anything matched.
void CancelTokens(MnpChild *child, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *only, bool *found) {
  for (auto it = child->tokens.begin(); it != child->tokens.end();) {
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN *token = *it;
    if (only != nullptr && token != only) {
      ++it;
      continue;
    }
    it = child->tokens.erase(it);
    token->Status = EFI_ABORTED;
    token->Packet.RxData = nullptr;
    if (found != nullptr) *found = true;
    gBS->SignalEvent(token->Event);
  }
}

// The outputs are filled even when the result is EFI_NOT_STARTED, so a caller can read the device
// mode from a child that is not configured yet.
EFI_STATUS EFIAPI GetModeData(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *config,
                              EFI_SIMPLE_NETWORK_MODE *snpMode) {
  MnpChild *child = ChildOf(This);
  if (child == nullptr) return EFI_INVALID_PARAMETER;
  if (snpMode != nullptr) *snpMode = child->device->mode;
  if (config != nullptr) *config = child->config;
  return child->configured ? EFI_SUCCESS : EFI_NOT_STARTED;
}

// A null configuration resets the child: its tokens are cancelled and its
// queue dropped. A new one applies at once; waiting tokens stay.
EFI_STATUS EFIAPI Configure(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *config) {
  MnpChild *child = ChildOf(This);
  if (child == nullptr) return EFI_INVALID_PARAMETER;
  if (config == nullptr) {
    // Cleared before the tokens are signalled, so a notify that calls Receive gets EFI_NOT_STARTED
    // and cannot queue a token on a child being reset.
    child->configured = false;
    child->config = {};
    child->queue.clear();
    CancelTokens(child, nullptr, nullptr);
    UpdateReceiveFilters(child->device);
    return EFI_SUCCESS;
  }
  // Polling is started before the child is touched, so on failure the old configuration and queue
  // remain.
  EFI_STATUS status = StartDevicePolling(child->device);
  if (EFI_ERROR(status)) return EFI_DEVICE_ERROR;
  // Frames queued under another protocol type would no longer pass the filter. Going from 0x0800
  // to 0x0806 therefore empties the queue even without the flush flag.
  if (config->FlushQueuesOnReset || child->config.ProtocolTypeFilter != config->ProtocolTypeFilter)
    child->queue.clear();
  child->config = *config;
  child->configured = true;
  UpdateReceiveFilters(child->device);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI McastIpToMac(EFI_MANAGED_NETWORK_PROTOCOL *This, BOOLEAN ipv6, EFI_IP_ADDRESS *ip,
                               EFI_MAC_ADDRESS *mac) {
  MnpChild *child = ChildOf(This);
  if (child == nullptr) return EFI_INVALID_PARAMETER;
  if (!child->configured) return EFI_NOT_STARTED;
  EFI_SIMPLE_NETWORK_PROTOCOL *snp = &child->device->snp.protocol;
  return snp->MCastIpToMac(snp, ipv6, ip, mac);
}

EFI_STATUS EFIAPI Groups(EFI_MANAGED_NETWORK_PROTOCOL *This, BOOLEAN, EFI_MAC_ADDRESS *) {
  MnpChild *child = ChildOf(This);
  if (child == nullptr) return EFI_INVALID_PARAMETER;
  return child->configured ? EFI_UNSUPPORTED : EFI_NOT_STARTED;
}

// Without a destination the fragments hold the whole frame, media header
// first; with one, the header is built from the addresses and type given.
EFI_STATUS EFIAPI Transmit(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *token) {
  MnpChild *child = ChildOf(This);
  if (child == nullptr || token == nullptr || token->Event == nullptr || token->Packet.TxData == nullptr)
    return EFI_INVALID_PARAMETER;
  if (!child->configured) return EFI_NOT_STARTED;
  const EFI_MANAGED_NETWORK_TRANSMIT_DATA *tx = token->Packet.TxData;
  if (tx->FragmentCount == 0) return EFI_INVALID_PARAMETER;
  std::vector<uint8_t> body;
  for (UINT16 i = 0; i < tx->FragmentCount; ++i) {
    const EFI_MANAGED_NETWORK_FRAGMENT_DATA &fragment = tx->FragmentTable[i];
    if (fragment.FragmentBuffer == nullptr || fragment.FragmentLength == 0) return EFI_INVALID_PARAMETER;
    const uint8_t *bytes = static_cast<const uint8_t *>(fragment.FragmentBuffer);
    body.insert(body.end(), bytes, bytes + fragment.FragmentLength);
  }
  // The fragments must add up exactly to the declared lengths. This check also keeps the
  // body.begin() + HeaderLength below within the vector.
  if (body.size() != static_cast<size_t>(tx->HeaderLength) + tx->DataLength) return EFI_INVALID_PARAMETER;
  NetDevice *device = child->device;
  std::vector<uint8_t> frame;
  if (tx->DestinationAddress == nullptr) {
    if (tx->HeaderLength != kMediaHeaderSize) return EFI_INVALID_PARAMETER;
    frame = std::move(body);
  } else {
    frame.resize(kMediaHeaderSize);
    memcpy(frame.data(), tx->DestinationAddress->Addr, 6);
    // The sender address is optional; the device's own address stands in for a missing one.
    memcpy(frame.data() + 6, tx->SourceAddress != nullptr ? tx->SourceAddress->Addr : device->mac, 6);
    frame[12] = static_cast<uint8_t>(tx->ProtocolType >> 8);
    frame[13] = static_cast<uint8_t>(tx->ProtocolType);
    // The first HeaderLength bytes of the body are left out, because the header just built takes
    // their place. With a HeaderLength of 0 the whole body follows it.
    frame.insert(frame.end(), body.begin() + tx->HeaderLength, body.end());
  }
  if (frame.size() > kMaxFrame) return EFI_BAD_BUFFER_SIZE;
  EFI_SIMPLE_NETWORK_PROTOCOL *snp = &device->snp.protocol;
  EFI_STATUS status = snp->Transmit(snp, 0, frame.size(), frame.data(), nullptr, nullptr, nullptr);
  VOID *done = nullptr;
  // Collects the finished transmit buffer from Simple Network, since that buffer is a local vector
  // that is gone once this function returns.
  snp->GetStatus(snp, nullptr, &done);
  // A failed send is reported only through the token: the call itself still returns EFI_SUCCESS,
  // and the event is signalled either way.
  token->Status = EFI_ERROR(status) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  gBS->SignalEvent(token->Event);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Receive(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *token) {
  MnpChild *child = ChildOf(This);
  if (child == nullptr || token == nullptr || token->Event == nullptr) return EFI_INVALID_PARAMETER;
  if (!child->configured) return EFI_NOT_STARTED;
  // A token may wait only once. Queued twice, it would be filled by two frames, and the record of
  // the first would be lost to the driver.
  if (std::find(child->tokens.begin(), child->tokens.end(), token) != child->tokens.end()) return EFI_ACCESS_DENIED;
  child->tokens.push_back(token);
  // Frames may already be queued, so the token can complete before this call returns.
  Deliver(child);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Cancel(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *token) {
  MnpChild *child = ChildOf(This);
  if (child == nullptr) return EFI_INVALID_PARAMETER;
  if (!child->configured) return EFI_NOT_STARTED;
  bool found = false;
  CancelTokens(child, token, &found);
  // A null token cancels everything and succeeds even if nothing was waiting. Receive tokens
  // already completed, and transmit tokens, are not in the list and give EFI_NOT_FOUND.
  return found || token == nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Does the same work as the timer, for the whole device: other children's tokens may complete too.
// EFI_SUCCESS does not mean that a frame arrived.
EFI_STATUS EFIAPI Poll(EFI_MANAGED_NETWORK_PROTOCOL *This) {
  MnpChild *child = ChildOf(This);
  if (child == nullptr) return EFI_INVALID_PARAMETER;
  if (!child->configured) return EFI_NOT_STARTED;
  PollDevice(child->device);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *childHandle) {
  if (This == nullptr || childHandle == nullptr) return EFI_INVALID_PARAMETER;
  NetDevice *device = reinterpret_cast<ServiceBindingInstance *>(This)->device;
  MnpChild *child = new MnpChild();
  child->device = device;
  // ChildOf needs this link, because callers only hold a pointer to the protocol inside the
  // instance.
  child->instance.child = child;
  EFI_MANAGED_NETWORK_PROTOCOL &mnp = child->instance.protocol;
  mnp.GetModeData = GetModeData;
  mnp.Configure = Configure;
  mnp.McastIpToMac = McastIpToMac;
  mnp.Groups = Groups;
  mnp.Transmit = Transmit;
  mnp.Receive = Receive;
  mnp.Cancel = Cancel;
  mnp.Poll = Poll;
  EFI_STATUS status =
      gBS->InstallProtocolInterface(childHandle, &EFI_MANAGED_NETWORK_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &mnp);
  if (EFI_ERROR(status)) {
    delete child;
    return status;
  }
  child->handle = *childHandle;
  device->mnpChildren.push_back(child);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE childHandle) {
  if (This == nullptr || childHandle == nullptr) return EFI_INVALID_PARAMETER;
  NetDevice *device = reinterpret_cast<ServiceBindingInstance *>(This)->device;
  for (auto it = device->mnpChildren.begin(); it != device->mnpChildren.end(); ++it) {
    MnpChild *child = *it;
    if (child->handle != childHandle) continue;
    EFI_STATUS status = gBS->UninstallProtocolInterface(childHandle, &EFI_MANAGED_NETWORK_PROTOCOL_GUID,
                                                        &child->instance.protocol);
    if (EFI_ERROR(status)) return status;
    // Tokens are aborted only once the uninstall has succeeded, so a refused destroy leaves the
    // child's pending receives alone.
    CancelTokens(child, nullptr, nullptr);
    device->mnpChildren.erase(it);
    delete child;
    // Must follow the erase, or the filters of the child just removed would still be counted.
    UpdateReceiveFilters(device);
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace

// Reads every waiting frame off the device and queues a copy for each
// configured child whose filter takes it, then fills waiting tokens.
void PollDevice(NetDevice *device) {
  EFI_SIMPLE_NETWORK_PROTOCOL *snp = &device->snp.protocol;
  // The polling flag stops re-entry: a token's notify may call Poll while this function is still
  // delivering, and that inner call returns at once.
  if (device->mode.State != EfiSimpleNetworkInitialized || device->polling) return;
  device->polling = true;
  // What the stack answers to this batch (its acknowledgements) goes out at once at the end.
  SocketHoldSends(device, true);
  // The window freed since the last poll is announced first, so that the
  // acknowledgements of this poll's segments carry it.
  Tcp4AnnounceWindows(device);
  for (;;) {
    ReceivedFrame frame;
    // Each round starts with a full-size buffer and then shrinks it to the length Receive reports,
    // so bytes.size() is the true frame length from there on.
    frame.bytes.resize(kMaxFrame);
    UINTN size = frame.bytes.size();
    if (snp->Receive(snp, nullptr, &size, frame.bytes.data(), nullptr, nullptr, nullptr) != EFI_SUCCESS) break;
    frame.bytes.resize(size);
    frame.broadcast = IsBroadcast(frame.bytes.data());
    // The lowest bit of the first address byte marks a group address. It is set for broadcast too,
    // as 0xFF & 1 is 1.
    frame.multicast = (frame.bytes[0] & 1) != 0;
    Dhcp4Input(device, frame.bytes);
    StackInput(device, frame.bytes);
    for (MnpChild *child : device->mnpChildren) {
      if (!child->configured || !ChildWants(child, frame, device->mac)) continue;
      // A full queue loses its oldest frame, so a child that posts no tokens holds at most
      // kMnpQueueLimit frames.
      if (child->queue.size() >= kMnpQueueLimit) child->queue.pop_front();
      child->queue.push_back(frame);
    }
  }
  // A token's notify may configure or destroy children: walk a copy.
  std::vector<MnpChild *> children = device->mnpChildren;
  for (MnpChild *child : children) {
    // The copy may still hold a child that an earlier notify destroyed, so the pointer is looked
    // up in the live list before it is used.
    if (std::find(device->mnpChildren.begin(), device->mnpChildren.end(), child) != device->mnpChildren.end())
      Deliver(child);
  }
  Dhcp4Timers(device);
  StackTimers();
  SocketHoldSends(device, false);
  device->polling = false;
}

void InitManagedNetwork(NetDevice *device) {
  device->mnpBinding.protocol.CreateChild = CreateChild;
  device->mnpBinding.protocol.DestroyChild = DestroyChild;
  device->mnpBinding.device = device;
}

// Frees the children, then the records of frames the driver never recycled. Recycled ones have
// already left the set.
void ManagedNetworkTeardown(NetDevice *device) {
  for (MnpChild *child : device->mnpChildren) delete child;
  device->mnpChildren.clear();
  for (RxRecord *record : device->outstanding) delete record;
  device->outstanding.clear();
}

}  // namespace host_net
