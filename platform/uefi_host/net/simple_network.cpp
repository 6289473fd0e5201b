// Simple Network over the device's packet socket: start, initialize,
// receive filters in software, transmit with an optional header built here,
// receive of one frame at a time, and the status of sent buffers.
#include <cstring>

#include "net/net_internal.h"

namespace host_net {
namespace {

// The cast works because `protocol` is the first member of SnpInstance, so a pointer to the
// protocol is also a pointer to the record around it; moving that member would break every call
// here. A null This gives a null device, which the callers turn into EFI_INVALID_PARAMETER.
NetDevice *DeviceOf(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  return This == nullptr ? nullptr : reinterpret_cast<SnpInstance *>(This)->device;
}

// Whether the receive filter setting lets a frame with this destination in.
bool Accepts(const NetDevice *device, const uint8_t *destination) {
  UINT32 setting = device->mode.ReceiveFilterSetting;
  if ((setting & EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS) != 0) return true;
  // The station's own address is decided by the unicast bit alone.
  if (memcmp(destination, device->mac, 6) == 0) return (setting & EFI_SIMPLE_NETWORK_RECEIVE_UNICAST) != 0;
  // Broadcast must be tested before the group bit below: FF:FF:FF:FF:FF:FF has that bit set too
  // and would otherwise be looked up in the multicast list.
  if (IsBroadcast(destination)) return (setting & EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST) != 0;
  // The lowest bit of the first byte marks a group address: 0x01 and 0x33 have it, 0x02 does not.
  if ((destination[0] & 1) != 0) {
    if ((setting & EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST) != 0) return true;
    if ((setting & EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST) == 0) return false;
    for (UINT32 i = 0; i < device->mode.MCastFilterCount; ++i)
      if (memcmp(device->mode.MCastFilter[i].Addr, destination, 6) == 0) return true;
  }
  // What reaches this point is a group address that is not in the list or a unicast frame for
  // another station.
  return false;
}

// The gate for the calls that need an initialized device. A null device, a stopped one and one
// that is started but not initialized each get their own error, so callers can pass the result of
// DeviceOf without testing it.
EFI_STATUS CheckInitialized(NetDevice *device) {
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  if (device->mode.State == EfiSimpleNetworkStopped) return EFI_NOT_STARTED;
  if (device->mode.State != EfiSimpleNetworkInitialized) return EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}

// Moves Stopped to Started. A device that is Started or Initialized keeps its state and gets
// EFI_ALREADY_STARTED.
EFI_STATUS EFIAPI Start(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  NetDevice *device = DeviceOf(This);
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  if (device->mode.State != EfiSimpleNetworkStopped) return EFI_ALREADY_STARTED;
  device->mode.State = EfiSimpleNetworkStarted;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Stop(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  NetDevice *device = DeviceOf(This);
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  if (device->mode.State == EfiSimpleNetworkStopped) return EFI_NOT_STARTED;
  device->mode.State = EfiSimpleNetworkStopped;
  return EFI_SUCCESS;
}

// Allowed from Started and again from Initialized; the two extra buffer sizes are ignored.
EFI_STATUS EFIAPI Initialize(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN, UINTN) {
  NetDevice *device = DeviceOf(This);
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  if (device->mode.State == EfiSimpleNetworkStopped) return EFI_NOT_STARTED;
  device->mode.State = EfiSimpleNetworkInitialized;
  // With no filter bit set Accepts refuses every frame, so a caller receives nothing until it has
  // called ReceiveFilters.
  device->mode.ReceiveFilterSetting = 0;
  return EFI_SUCCESS;
}

// Checks the state and changes nothing: filters, the pending frame and the list of sent buffers
// stay as they are.
EFI_STATUS EFIAPI Reset(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN) { return CheckInitialized(DeviceOf(This)); }

EFI_STATUS EFIAPI Shutdown(EFI_SIMPLE_NETWORK_PROTOCOL *This) {
  NetDevice *device = DeviceOf(This);
  EFI_STATUS status = CheckInitialized(device);
  if (EFI_ERROR(status)) return status;
  // Back to Started rather than Stopped, so Initialize may follow without another Start.
  device->mode.State = EfiSimpleNetworkStarted;
  device->mode.ReceiveFilterSetting = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReceiveFilters(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 enable, UINT32 disable,
                                 BOOLEAN resetMCastFilter, UINTN mcastCount, EFI_MAC_ADDRESS *mcastFilter) {
  NetDevice *device = DeviceOf(This);
  EFI_STATUS status = CheckInitialized(device);
  if (EFI_ERROR(status)) return status;
  // Bits to disable are checked against the mask as well as bits to enable, and this happens
  // before anything is changed.
  if (((enable | disable) & ~device->mode.ReceiveFilterMask) != 0) return EFI_INVALID_PARAMETER;
  // A list given here replaces the old one as a whole. A count of zero without a reset keeps the
  // old list, and a reset wins over any list passed with it.
  if (!resetMCastFilter && mcastCount != 0) {
    // The count is checked before the copy because MCastFilter has a fixed number of entries.
    if (mcastCount > MAX_MCAST_FILTER_CNT || mcastFilter == nullptr) return EFI_INVALID_PARAMETER;
    for (UINTN i = 0; i < mcastCount; ++i) device->mode.MCastFilter[i] = mcastFilter[i];
    device->mode.MCastFilterCount = static_cast<UINT32>(mcastCount);
  }
  if (resetMCastFilter) device->mode.MCastFilterCount = 0;
  // Disable is applied last, so a bit named in both masks ends up off.
  device->mode.ReceiveFilterSetting = (device->mode.ReceiveFilterSetting | enable) & ~disable;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StationAddress(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN, EFI_MAC_ADDRESS *) {
  EFI_STATUS status = CheckInitialized(DeviceOf(This));
  // A state error takes precedence; EFI_UNSUPPORTED is the answer on an initialized device.
  return EFI_ERROR(status) ? status : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Statistics(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN, UINTN *, EFI_NETWORK_STATISTICS *) {
  EFI_STATUS status = CheckInitialized(DeviceOf(This));
  return EFI_ERROR(status) ? status : EFI_UNSUPPORTED;
}

// The IPv4 multicast mapping of RFC 1112: 01:00:5E and the low 23 bits.
EFI_STATUS EFIAPI MCastIpToMac(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN ipv6, EFI_IP_ADDRESS *ip,
                               EFI_MAC_ADDRESS *mac) {
  EFI_STATUS status = CheckInitialized(DeviceOf(This));
  if (EFI_ERROR(status)) return status;
  if (ip == nullptr || mac == nullptr) return EFI_INVALID_PARAMETER;
  // EFI_MAC_ADDRESS is longer than the six bytes written below, so the rest is cleared first.
  memset(mac, 0, sizeof(*mac));
  if (ipv6) {
    mac->Addr[0] = 0x33;
    mac->Addr[1] = 0x33;
    // An IPv6 group maps to 33:33 followed by the last four of its sixteen address bytes.
    memcpy(mac->Addr + 2, ip->v6.Addr + 12, 4);
    return EFI_SUCCESS;
  }
  // IPv4 groups have 0xE as the high half of the first byte, that is 224 to 239; other addresses
  // have no multicast mapping.
  if ((ip->v4.Addr[0] & 0xF0) != 0xE0) return EFI_INVALID_PARAMETER;
  mac->Addr[0] = 0x01;
  mac->Addr[1] = 0x00;
  mac->Addr[2] = 0x5E;
  // The top bit of the second byte is lost, so groups can share a MAC address: second bytes 0x81
  // and 0x01 both give 0x01. A receiver may therefore see frames of a group it did not ask for.
  mac->Addr[3] = ip->v4.Addr[1] & 0x7F;
  mac->Addr[4] = ip->v4.Addr[2];
  mac->Addr[5] = ip->v4.Addr[3];
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NvData(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN, UINTN, UINTN, VOID *) {
  EFI_STATUS status = CheckInitialized(DeviceOf(This));
  return EFI_ERROR(status) ? status : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GetStatus(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 *interruptStatus, VOID **txBuffer) {
  NetDevice *device = DeviceOf(This);
  EFI_STATUS status = CheckInitialized(device);
  if (EFI_ERROR(status)) return status;
  if (interruptStatus != nullptr) {
    *interruptStatus = 0;
    // Reports a frame already held in pending; the socket is not read here, so a clear bit does
    // not mean that no frame waits there.
    if (!device->pending.empty()) *interruptStatus |= EFI_SIMPLE_NETWORK_RECEIVE_INTERRUPT;
    // Computed before the buffer is taken off below, so the bit also covers the one handed back by
    // this same call.
    if (!device->transmitted.empty()) *interruptStatus |= EFI_SIMPLE_NETWORK_TRANSMIT_INTERRUPT;
  }
  if (txBuffer != nullptr) {
    *txBuffer = nullptr;
    // One buffer is returned per call, oldest first, and null when none is left; a caller with
    // several sends outstanding calls repeatedly.
    if (!device->transmitted.empty()) {
      *txBuffer = device->transmitted.front();
      device->transmitted.pop_front();
    }
  }
  return EFI_SUCCESS;
}

// With a header size, the media header is written into the buffer here
// from the addresses and protocol given (the source defaults to the
// station address).
EFI_STATUS EFIAPI Transmit(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN headerSize, UINTN bufferSize, VOID *buffer,
                           EFI_MAC_ADDRESS *source, EFI_MAC_ADDRESS *destination, UINT16 *protocol) {
  NetDevice *device = DeviceOf(This);
  EFI_STATUS status = CheckInitialized(device);
  if (EFI_ERROR(status)) return status;
  if (buffer == nullptr || bufferSize < kMediaHeaderSize) return EFI_BUFFER_TOO_SMALL;
  // The limit includes the media header: 14 + 1500 = 1514 bytes.
  if (bufferSize > kMaxFrame) return EFI_INVALID_PARAMETER;
  uint8_t *frame = static_cast<uint8_t *>(buffer);
  // A header size of zero means the caller has already built the whole frame, and the address and
  // protocol arguments are not looked at.
  if (headerSize != 0) {
    // All header arguments are checked before the first write, so a refused call leaves the buffer
    // untouched.
    if (headerSize != kMediaHeaderSize || destination == nullptr || protocol == nullptr) return EFI_INVALID_PARAMETER;
    memcpy(frame, destination->Addr, 6);
    memcpy(frame + 6, source != nullptr ? source->Addr : device->mac, 6);
    // The protocol goes out high byte first: 0x0800 becomes 08 00.
    frame[12] = static_cast<uint8_t>(*protocol >> 8);
    frame[13] = static_cast<uint8_t>(*protocol);
  }
  // SocketSend either copies the frame into the held sends or passes it to the kernel at once, so
  // the buffer is not read again after this call.
  if (!SocketSend(device, frame, bufferSize)) return EFI_DEVICE_ERROR;
  ++device->counters.framesSent;
  // The cap keeps the list bounded for a caller that does not collect its buffers with GetStatus.
  if (device->transmitted.size() < 64) device->transmitted.push_back(buffer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Receive(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN *headerSize, UINTN *bufferSize, VOID *buffer,
                          EFI_MAC_ADDRESS *source, EFI_MAC_ADDRESS *destination, UINT16 *protocol) {
  NetDevice *device = DeviceOf(This);
  EFI_STATUS status = CheckInitialized(device);
  if (EFI_ERROR(status)) return status;
  if (bufferSize == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
  // Frames the filters refuse are dropped and the next one is tried. A frame left in pending by an
  // earlier call is used first, without reading the socket. SocketReceive returns at least 14
  // bytes, so the header reads below stay inside the frame.
  while (device->pending.empty()) {
    std::vector<uint8_t> frame;
    if (!SocketReceive(device, &frame)) return EFI_NOT_READY;
    if (!Accepts(device, frame.data())) continue;
    // Counted when accepted, so a retry after EFI_BUFFER_TOO_SMALL does not count the frame twice.
    ++device->counters.framesReceived;
    device->pending = std::move(frame);
  }
  // The frame stays in pending and the caller learns the size it needs: a 60 byte frame offered a
  // 32 byte buffer sets the size to 60, and the next call with 60 bytes gets that same frame.
  if (*bufferSize < device->pending.size()) {
    *bufferSize = device->pending.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  const std::vector<uint8_t> &frame = device->pending;
  memcpy(buffer, frame.data(), frame.size());
  *bufferSize = frame.size();
  if (headerSize != nullptr) *headerSize = kMediaHeaderSize;
  if (destination != nullptr) {
    memset(destination, 0, sizeof(*destination));
    memcpy(destination->Addr, frame.data(), 6);
  }
  if (source != nullptr) {
    memset(source, 0, sizeof(*source));
    memcpy(source->Addr, frame.data() + 6, 6);
  }
  if (protocol != nullptr) *protocol = static_cast<UINT16>((frame[12] << 8) | frame[13]);
  // Comes last because `frame` refers to pending; clearing it lets the next call read the socket.
  device->pending.clear();
  return EFI_SUCCESS;
}

}  // namespace

// Needs device->mac filled in beforehand, since the addresses in the mode are copied from it.
void InitSimpleNetwork(NetDevice *device) {
  EFI_SIMPLE_NETWORK_PROTOCOL &snp = device->snp.protocol;
  snp.Revision = EFI_SIMPLE_NETWORK_PROTOCOL_REVISION;
  snp.Start = Start;
  snp.Stop = Stop;
  snp.Initialize = Initialize;
  snp.Reset = Reset;
  snp.Shutdown = Shutdown;
  snp.ReceiveFilters = ReceiveFilters;
  snp.StationAddress = StationAddress;
  snp.Statistics = Statistics;
  snp.MCastIpToMac = MCastIpToMac;
  snp.NvData = NvData;
  snp.GetStatus = GetStatus;
  snp.Transmit = Transmit;
  snp.Receive = Receive;
  // There is no event to wait on; callers poll Receive.
  snp.WaitForPacket = nullptr;
  // Users of the protocol see the device's live mode through this pointer, so the NetDevice must
  // stay at its address while the protocol is in use.
  snp.Mode = &device->mode;
  device->snp.device = device;
  EFI_SIMPLE_NETWORK_MODE &mode = device->mode;
  mode.State = EfiSimpleNetworkStopped;
  mode.HwAddressSize = 6;
  mode.MediaHeaderSize = kMediaHeaderSize;
  mode.MaxPacketSize = kMaxPacketSize;
  // ReceiveFilters refuses any bit outside this mask.
  mode.ReceiveFilterMask = EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST |
                           EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST | EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS |
                           EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;
  mode.MaxMCastFilterCount = MAX_MCAST_FILTER_CNT;
  memcpy(mode.CurrentAddress.Addr, device->mac, 6);
  memcpy(mode.PermanentAddress.Addr, device->mac, 6);
  memset(mode.BroadcastAddress.Addr, 0xFF, 6);
  mode.IfType = 1;
  // Agrees with StationAddress, which does not support a change.
  mode.MacAddressChangeable = FALSE;
  mode.MultipleTxSupported = TRUE;
  mode.MediaPresentSupported = TRUE;
  mode.MediaPresent = TRUE;
}

}  // namespace host_net
