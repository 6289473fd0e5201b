// The DHCP4 service binding of a network device and its children: a DHCPv4
// client (RFC 2131: DISCOVER, OFFER, REQUEST, ACK or NAK) that builds and
// reads whole frames on the device, as a firmware's DHCP4 driver does over
// its own UDP path. One lease a device, shared by its children; a bound
// lease gives the TCP/IP stack's interface its address, mask and gateway.
// A bound lease is kept by the device: at T1 the client renews it with the
// server that gave it (unicast), at T2 rebinds (broadcast), and when it
// expires (or a NAK comes) the interface loses the address.
#include <cstdlib>
#include <map>
#include <vector>

#include "driver_runtime.h"
#include "net/net_internal.h"
#include "uefi/protocols/dhcp4.h"

namespace host_net {

// Runs one DHCP state machine per network device, held in gClients and shared by the device's
// children. A child is configured, then its Start makes it the active one and sends the first
// DISCOVER. From there Dhcp4Input moves the state on when replies arrive, and Dhcp4Timers resends
// or gives up when deadlines pass. Finish ends the exchange, clearing the active child and
// signalling its event. After that the lease belongs to the device and no child is active, so the
// timers alone renew, rebind or drop it.
struct Dhcp4Child {
  // Must stay the first member: ChildOf casts the protocol pointer straight to the child.
  EFI_DHCP4_PROTOCOL protocol;
  NetDevice *device;
  EFI_HANDLE handle = nullptr;
  bool configured = false;
  EFI_DHCP4_CONFIG_DATA config = {};
  std::vector<uint8_t> parameterRequest;  // option 55's values from the configuration
};

namespace {

constexpr uint8_t kBroadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint32_t kMagicCookie = 0x63825363;
// Length of the fixed DHCP header; the 4-byte cookie follows at offset 236 and the options start
// at 240.
constexpr size_t kDhcpFixed = 236;

// The client of one device: its state and lease.
struct DeviceClient {
  EFI_DHCP4_STATE state = Dhcp4Stopped;
  Dhcp4Child *active = nullptr;  // the child whose Start runs
  // Null when Start was called without an event and waits by itself.
  EFI_EVENT completion = nullptr;
  uint32_t xid = 0;
  // triesLeft counts the try already sent; tryIndex picks the wait that follows it.
  uint32_t triesLeft = 0, tryIndex = 0;
  uint64_t deadline = 0;  // firmware clock, 100 ns
  // offered is the address from the OFFER and, once acknowledged, the leased address itself.
  uint8_t offered[4] = {}, server[4] = {}, router[4] = {}, mask[4] = {};
  uint32_t leaseTime = 0;
  std::vector<uint8_t> reply;  // EFI_DHCP4_PACKET of the ACK
  uint8_t serverMac[6] = {};   // where the ACK came from: renewals go there
  uint64_t boundAt = 0, renewAt = 0, rebindAt = 0, expireAt = 0;  // firmware clock
};

constexpr uint64_t kSecond = 10000000ULL;  // firmware clock units

// References to the entries are held across calls; a std::map keeps them valid while other devices
// are added or removed.
std::map<NetDevice *, DeviceClient> gClients;

Dhcp4Child *ChildOf(EFI_DHCP4_PROTOCOL *This) { return reinterpret_cast<Dhcp4Child *>(This); }

// Internet checksum: the one's complement of the sum of big-endian 16-bit words. An odd last byte
// counts as the high half of a word, and carries above 16 bits are folded back in until none is
// left.
uint16_t Checksum(const uint8_t *bytes, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += (bytes[i] << 8) | bytes[i + 1];
  if ((length & 1) != 0) sum += bytes[length - 1] << 8;
  while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

void Put16(std::vector<uint8_t> &out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value);
}
void Put32(std::vector<uint8_t> &out, size_t at, uint32_t value) {
  Put16(out, at, value >> 16);
  Put16(out, at + 2, value);
}

// Sends a DISCOVER (type 1) or REQUEST (type 3): broadcast from 0.0.0.0
// while selecting or requesting; while renewing, unicast from the leased
// address to the server; while rebinding, broadcast from that address.
void SendMessage(NetDevice *device, DeviceClient &client, uint8_t type) {
  // The state, not the type, tells a first REQUEST from a renewal, so callers must set
  // client.state before calling.
  bool leased = client.state == Dhcp4Renewing || client.state == Dhcp4Rebinding;
  std::vector<uint8_t> dhcp(kDhcpFixed + 4, 0);
  dhcp[0] = 1;
  dhcp[1] = 1;
  dhcp[2] = 6;
  Put32(dhcp, 4, client.xid);
  if (leased)
    memcpy(&dhcp[12], client.offered, 4);  // ciaddr: the lease being extended
  else
    Put16(dhcp, 10, 0x8000);  // broadcast replies: the interface has no address yet
  memcpy(&dhcp[28], device->mac, 6);
  Put32(dhcp, kDhcpFixed, kMagicCookie);
  auto option = [&](uint8_t code, const uint8_t *value, uint8_t length) {
    dhcp.push_back(code);
    dhcp.push_back(length);
    dhcp.insert(dhcp.end(), value, value + length);
  };
  option(53, &type, 1);
  // Only the first REQUEST names the address and the chosen server as options. When a lease is
  // being extended, the address stands in ciaddr instead.
  if (type == 3 && !leased) {
    option(50, client.offered, 4);
    option(54, client.server, 4);
  }
  static const uint8_t kDefaultRequest[] = {1, 3, 6};
  // After binding there is no active child, so renewals ask for the default list (mask, router,
  // DNS servers) and not the child's own.
  const std::vector<uint8_t> *request = client.active != nullptr ? &client.active->parameterRequest : nullptr;
  if (request == nullptr || request->empty())
    option(55, kDefaultRequest, sizeof(kDefaultRequest));
  else
    option(55, request->data(), static_cast<uint8_t>(request->size()));
  dhcp.push_back(255);
  // Pads to 300 bytes, the traditional minimum size of a BOOTP message. The zeros after the end
  // option are ignored by readers.
  if (dhcp.size() < 300) dhcp.resize(300, 0);

  bool unicast = client.state == Dhcp4Renewing;
  // 28 is a 20-byte IPv4 header plus an 8-byte UDP header. A 300-byte message thus gives an IP
  // length of 328 and a UDP length of 308.
  std::vector<uint8_t> frame(kMediaHeaderSize + 28 + dhcp.size(), 0);
  memcpy(&frame[0], unicast ? client.serverMac : kBroadcastMac, 6);
  memcpy(&frame[6], device->mac, 6);
  Put16(frame, 12, 0x0800);
  size_t ip = kMediaHeaderSize;
  frame[ip] = 0x45;
  Put16(frame, ip + 2, 28 + dhcp.size());
  frame[ip + 8] = 64;
  frame[ip + 9] = 17;
  if (leased) memcpy(&frame[ip + 12], client.offered, 4);
  if (unicast)
    memcpy(&frame[ip + 16], client.server, 4);
  else
    memset(&frame[ip + 16], 0xFF, 4);
  // Computed after the other header fields are filled in, while the checksum field itself is still
  // zero. The UDP checksum stays zero, which in IPv4 means that none was computed.
  Put16(frame, ip + 10, Checksum(&frame[ip], 20));
  Put16(frame, ip + 20, 68);
  Put16(frame, ip + 22, 67);
  Put16(frame, ip + 24, 8 + dhcp.size());
  memcpy(&frame[ip + 28], dhcp.data(), dhcp.size());
  EFI_SIMPLE_NETWORK_PROTOCOL *snp = &device->snp.protocol;
  // A header size of 0 tells the driver that the frame already carries its media header. The
  // status is not looked at: a message that fails to go out is treated like a lost one and sent
  // again at the deadline.
  snp->Transmit(snp, 0, frame.size(), frame.data(), nullptr, nullptr, nullptr);
  VOID *done = nullptr;
  snp->GetStatus(snp, nullptr, &done);
}

// RAND_MAX may be as small as 32767, so a second value is shifted in to vary the upper half.
uint32_t NewXid() { return static_cast<uint32_t>(rand()) ^ (static_cast<uint32_t>(rand()) << 16); }

// The lease's times from the ACK: T1 and T2 as the server gives them, else
// half and seven eighths of the lease (RFC 2131, 4.4.5). An infinite lease
// is never renewed.
void TakeLeaseTimes(DeviceClient &client, uint32_t lease, uint32_t t1, uint32_t t2) {
  client.leaseTime = lease;
  client.boundAt = HostClockNow();
  if (lease == 0xFFFFFFFF) {
    client.renewAt = client.rebindAt = client.expireAt = UINT64_MAX;
    return;
  }
  // Values that are zero or not below the lease fall back to the defaults. With a lease of 3600 s
  // and neither time given, T1 is 1800 s and T2 is 3150 s.
  if (t1 == 0 || t1 >= lease) t1 = lease / 2;
  // The product is taken in 64 bits because seven times a long lease does not fit in 32.
  if (t2 == 0 || t2 >= lease || t2 <= t1) t2 = static_cast<uint32_t>(static_cast<uint64_t>(lease) * 7 / 8);
  client.renewAt = client.boundAt + t1 * kSecond;
  client.rebindAt = client.boundAt + t2 * kSecond;
  client.expireAt = client.boundAt + static_cast<uint64_t>(lease) * kSecond;
}

// The next retransmission while renewing or rebinding: half the time left
// to `until`, at least 60 s (RFC 2131, 4.4.5), never past it.
uint64_t RetryBefore(uint64_t until) {
  uint64_t now = HostClockNow();
  uint64_t wait = until > now ? (until - now) / 2 : 0;
  // With 1000 s left the wait is 500 s, with 80 s left it is raised to 60 s, and with 40 s left
  // the result is `until` itself.
  if (wait < 60 * kSecond) wait = 60 * kSecond;
  return now + wait < until ? now + wait : until;
}

// The lease is gone: the interface has no address any more.
void LoseLease(NetDevice *device, DeviceClient &client) {
  static const uint8_t kNone[4] = {};
  // Nothing here begins a new exchange; a configured child has to call Start again.
  client.state = Dhcp4Init;
  client.reply.clear();
  StackSetAddress(device, kNone, kNone, kNone);
}

// The wait after try `index`: 4, 8, 16, 32, 64 s (RFC 2131's back-off;
// the configuration's time-out tables are not kept).
uint64_t TryTimeout(uint32_t index) { return (4ULL << (index < 4 ? index : 4)) * 10000000ULL; }

// Opens the discover phase (type 1) or the request phase (type 3) with its own try count. Needs an
// active child, whose configuration gives the count; zero there selects the device's default. With
// 3 tries, messages go out at 0, 4 and 12 s, and the phase fails at 28 s.
void BeginTries(NetDevice *device, DeviceClient &client, uint8_t type) {
  const EFI_DHCP4_CONFIG_DATA &config = client.active->config;
  uint32_t count = type == 1 ? config.DiscoverTryCount : config.RequestTryCount;
  client.triesLeft = count != 0 ? count : device->options.dhcpDefaultTries;
  client.tryIndex = 0;
  // Set before sending, since SendMessage reads the state. The transaction id is left alone, so
  // the REQUEST carries the same one as the DISCOVER.
  client.state = type == 1 ? Dhcp4Selecting : Dhcp4Requesting;
  SendMessage(device, client, type);
  client.deadline = HostClockNow() + TryTimeout(0);
}

// Ends the active child's exchange, whether it succeeded, failed or was cancelled.
void Finish(DeviceClient &client, EFI_DHCP4_STATE state) {
  client.state = state;
  client.active = nullptr;
  EFI_EVENT event = client.completion;
  // Both fields are cleared before the signal because the event's notify function may run at once
  // and call back into the protocol, for instance to Start again.
  client.completion = nullptr;
  if (event != nullptr) gBS->SignalEvent(event);
}

EFI_STATUS EFIAPI GetModeData(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_MODE_DATA *mode) {
  if (This == nullptr || mode == nullptr) return EFI_INVALID_PARAMETER;
  Dhcp4Child *child = ChildOf(This);
  DeviceClient &client = gClients[child->device];
  *mode = {};
  mode->State = client.state;
  mode->ConfigData = child->config;
  memcpy(mode->ClientMacAddress.Addr, child->device->mac, 6);
  // The lease fields are filled in only while a lease is held; otherwise they stay zero.
  if (client.state == Dhcp4Bound || client.state == Dhcp4Renewing || client.state == Dhcp4Rebinding) {
    memcpy(mode->ClientAddress.Addr, client.offered, 4);
    memcpy(mode->ServerAddress.Addr, client.server, 4);
    memcpy(mode->RouterAddress.Addr, client.router, 4);
    memcpy(mode->SubnetMask.Addr, client.mask, 4);
    mode->LeaseTime = client.leaseTime;
    // Points into the client's own buffer, so it holds only until the next ACK replaces the reply
    // or the lease is lost.
    mode->ReplyPacket = reinterpret_cast<EFI_DHCP4_PACKET *>(client.reply.data());
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Configure(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_CONFIG_DATA *config) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  Dhcp4Child *child = ChildOf(This);
  DeviceClient &client = gClients[child->device];
  // While one child's exchange runs, the other children of the device cannot change their
  // configuration.
  if (client.active != nullptr && client.active != child) return EFI_ACCESS_DENIED;
  // A null configuration resets the child and cancels its running exchange. A lease that is
  // already bound stays with the device, as no child is active then.
  if (config == nullptr) {
    if (client.active == child) Finish(client, Dhcp4Stopped);
    child->configured = false;
    child->config = {};
    child->parameterRequest.clear();
    return EFI_SUCCESS;
  }
  if (config->OptionCount != 0 && config->OptionList == nullptr) return EFI_INVALID_PARAMETER;
  child->parameterRequest.clear();
  for (UINT32 i = 0; i < config->OptionCount; ++i) {
    const EFI_DHCP4_PACKET_OPTION *option = config->OptionList[i];
    if (option == nullptr) return EFI_INVALID_PARAMETER;
    // Option 55 is the only option kept, and its bytes are copied because the list belongs to the
    // caller. If it occurs twice, the last one counts.
    if (option->OpCode == 55) child->parameterRequest.assign(option->Data, option->Data + option->Length);
  }
  child->config = *config;
  child->config.OptionCount = 0;
  child->config.OptionList = nullptr;
  child->config.DiscoverTimeout = nullptr;  // the tables are the caller's; their counts stay
  child->config.RequestTimeout = nullptr;
  child->configured = true;
  // Only a stopped client moves to Init, so configuring another child leaves an existing lease as
  // it is.
  if (client.state == Dhcp4Stopped) client.state = Dhcp4Init;
  return EFI_SUCCESS;
}

// With an event the call returns once the first DISCOVER is sent; without one it polls until the
// exchange ends.
EFI_STATUS EFIAPI Start(EFI_DHCP4_PROTOCOL *This, EFI_EVENT completion) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  Dhcp4Child *child = ChildOf(This);
  NetDevice *device = child->device;
  DeviceClient &client = gClients[device];
  if (!child->configured) return EFI_NOT_STARTED;
  if (client.state == Dhcp4Bound || client.active != nullptr) return EFI_ALREADY_STARTED;
  EFI_STATUS status = StartDevicePolling(device);
  if (EFI_ERROR(status)) return EFI_DEVICE_ERROR;
  UpdateReceiveFilters(device);
  // The active child must be set before BeginTries, which reads the try counts from its
  // configuration.
  client.active = child;
  client.completion = completion;
  client.xid = NewXid();
  BeginTries(device, client, 1);
  if (completion != nullptr) return EFI_SUCCESS;
  // No event: the call waits for the outcome.
  while (client.active == child) {
    PollDevice(device);
    // Waits 1 ms between polls. The loop ends when Finish clears the active child, on an ACK, a
    // NAK or the last try running out.
    gBS->Stall(1000);
  }
  // A NAK and a timeout both leave the state at Init and give the same status here.
  return client.state == Dhcp4Bound ? EFI_SUCCESS : EFI_NO_RESPONSE;
}

// Cancels only an exchange this child started, signalling its event. A bound lease is unaffected,
// because Finish cleared the active child when the ACK came.
EFI_STATUS EFIAPI Stop(EFI_DHCP4_PROTOCOL *This) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  DeviceClient &client = gClients[ChildOf(This)->device];
  if (client.active == ChildOf(This)) Finish(client, Dhcp4Init);
  return EFI_SUCCESS;
}

// Callers cannot force a renewal; Dhcp4Timers extends the lease on its own.
EFI_STATUS EFIAPI RenewRebind(EFI_DHCP4_PROTOCOL *, BOOLEAN, EFI_EVENT) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI Release(EFI_DHCP4_PROTOCOL *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI Build(EFI_DHCP4_PROTOCOL *, EFI_DHCP4_PACKET *, UINT32, UINT8 *, UINT32, EFI_DHCP4_PACKET_OPTION **,
                        EFI_DHCP4_PACKET **) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI TransmitReceive(EFI_DHCP4_PROTOCOL *, EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI Parse(EFI_DHCP4_PROTOCOL *, EFI_DHCP4_PACKET *, UINT32 *, EFI_DHCP4_PACKET_OPTION **) {
  return EFI_UNSUPPORTED;
}

// The new child is owned by the device's list until DestroyChild or Dhcp4Teardown deletes it.
EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *childHandle) {
  if (This == nullptr || childHandle == nullptr) return EFI_INVALID_PARAMETER;
  NetDevice *device = reinterpret_cast<ServiceBindingInstance *>(This)->device;
  Dhcp4Child *child = new Dhcp4Child();
  child->device = device;
  child->protocol = {GetModeData, Configure, Start, RenewRebind, Release, Stop, Build, TransmitReceive, Parse};
  // A null *childHandle makes the firmware create a handle; otherwise the protocol is added to the
  // one given.
  EFI_STATUS status =
      gBS->InstallProtocolInterface(childHandle, &EFI_DHCP4_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &child->protocol);
  if (EFI_ERROR(status)) {
    delete child;
    return status;
  }
  child->handle = *childHandle;
  device->dhcp4Children.push_back(child);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE childHandle) {
  if (This == nullptr || childHandle == nullptr) return EFI_INVALID_PARAMETER;
  NetDevice *device = reinterpret_cast<ServiceBindingInstance *>(This)->device;
  for (auto it = device->dhcp4Children.begin(); it != device->dhcp4Children.end(); ++it) {
    Dhcp4Child *child = *it;
    if (child->handle != childHandle) continue;
    // Uninstalled first: if the firmware refuses, the child is still complete and stays in the
    // list.
    EFI_STATUS status = gBS->UninstallProtocolInterface(childHandle, &EFI_DHCP4_PROTOCOL_GUID, &child->protocol);
    if (EFI_ERROR(status)) return status;
    DeviceClient &client = gClients[device];
    // Must come before the delete, or the client would keep a pointer to a freed child.
    if (client.active == child) Finish(client, Dhcp4Init);
    device->dhcp4Children.erase(it);
    delete child;
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace

// Takes a received frame, checks it layer by layer and drops whatever is not a DHCP reply to this
// client's current transaction. What remains drives the state: an OFFER leads to a REQUEST, a NAK
// ends the exchange or the lease, and an ACK binds or extends it.
void Dhcp4Input(NetDevice *device, const std::vector<uint8_t> &frame) {
  auto found = gClients.find(device);
  if (found == gClients.end()) return;
  DeviceClient &client = found->second;
  bool extending = client.state == Dhcp4Renewing || client.state == Dhcp4Rebinding;
  // Replies matter only during a child's exchange or while the device is extending its lease.
  if (client.active == nullptr && !extending) return;
  const uint8_t *bytes = frame.data();
  size_t length = frame.size();
  if (length < kMediaHeaderSize + 20 || bytes[12] != 0x08 || bytes[13] != 0x00) return;
  const uint8_t *ip = bytes + kMediaHeaderSize;
  // The low nibble counts 32-bit words: 0x45 gives 5 words, or 20 bytes.
  size_t ipHeader = (ip[0] & 0x0F) * 4u;
  size_t ipLength = (ip[2] << 8) | ip[3];
  // The IP length may be shorter than the frame, since short Ethernet frames are padded, but not
  // longer. From here on lengths come from the headers and not from the frame size.
  if ((ip[0] >> 4) != 4 || ipHeader < 20 || ip[9] != 17 || ipLength > length - kMediaHeaderSize ||
      ipLength < ipHeader + 8)
    return;
  const uint8_t *udp = ip + ipHeader;
  if (((udp[0] << 8) | udp[1]) != 67 || ((udp[2] << 8) | udp[3]) != 68) return;
  size_t udpLength = (udp[4] << 8) | udp[5];
  if (udpLength < 8 || udpLength > ipLength - ipHeader) return;
  const uint8_t *dhcp = udp + 8;
  size_t dhcpLength = udpLength - 8;
  // Requiring 240 bytes keeps the reads of the fixed header and the cookie within the message.
  if (dhcpLength < kDhcpFixed + 4 || dhcp[0] != 2 || memcmp(dhcp + 28, device->mac, 6) != 0) return;
  uint32_t xid = (static_cast<uint32_t>(dhcp[4]) << 24) | (dhcp[5] << 16) | (dhcp[6] << 8) | dhcp[7];
  uint32_t cookie = (static_cast<uint32_t>(dhcp[236]) << 24) | (dhcp[237] << 16) | (dhcp[238] << 8) | dhcp[239];
  if (xid != client.xid || cookie != kMagicCookie) return;
  uint8_t type = 0, server[4] = {}, mask[4] = {}, router[4] = {};
  uint32_t lease = 0, t1 = 0, t2 = 0;
  auto read32 = [](const uint8_t *value) {
    return (static_cast<uint32_t>(value[0]) << 24) | (value[1] << 16) | (value[2] << 8) | value[3];
  };
  for (size_t at = kDhcpFixed + 4; at < dhcpLength;) {
    uint8_t code = dhcp[at];
    if (code == 255) break;
    // Padding is a single byte with no length after it.
    if (code == 0) {
      ++at;
      continue;
    }
    // Both the length byte and the value must lie inside the message; a truncated option discards
    // the whole reply before any state changes.
    if (at + 2 > dhcpLength || at + 2 + dhcp[at + 1] > dhcpLength) return;
    uint8_t size = dhcp[at + 1];
    const uint8_t *value = dhcp + at + 2;
    if (code == 53 && size == 1) type = value[0];
    if (code == 54 && size == 4) memcpy(server, value, 4);
    if (code == 1 && size == 4) memcpy(mask, value, 4);
    // The option may list several routers; the first one is used.
    if (code == 3 && size >= 4) memcpy(router, value, 4);
    if (code == 51 && size == 4) lease = read32(value);
    if (code == 58 && size == 4) t1 = read32(value);
    if (code == 59 && size == 4) t2 = read32(value);
    at += 2 + size;
  }
  // The first OFFER wins: its address and server are kept and requested at once. Later ones no
  // longer match the state and are ignored.
  if (client.state == Dhcp4Selecting && type == 2) {
    memcpy(client.offered, dhcp + 16, 4);
    memcpy(client.server, server, 4);
    BeginTries(device, client, 3);
    return;
  }
  if (client.state != Dhcp4Requesting && !extending) return;
  if (type == 6) {
    // While extending there is no waiting child, so the lease is simply dropped; otherwise Finish
    // reports the refusal to the caller of Start.
    if (extending)
      LoseLease(device, client);
    else
      Finish(client, Dhcp4Init);
    return;
  }
  // An ACK counts only if it grants the address that was requested or is already leased.
  if (type != 5 || memcmp(dhcp + 16, client.offered, 4) != 0) return;
  memcpy(client.mask, mask, 4);
  memcpy(client.router, router, 4);
  // The frame's source address is the next hop towards the server, which may be a router's, and so
  // it suits unicast renewals.
  memcpy(client.serverMac, bytes + 6, 6);
  // Without option 54 in the ACK, the server known from before is kept.
  if (server[0] | server[1] | server[2] | server[3]) memcpy(client.server, server, 4);
  TakeLeaseTimes(client, lease, t1, t2);
  // The stored packet begins with two 32-bit fields, Size and Length, ahead of the DHCP message,
  // so a 300-byte message takes 308 bytes.
  client.reply.assign(8, 0);
  uint32_t sizes[2] = {static_cast<uint32_t>(dhcpLength), static_cast<uint32_t>(dhcpLength)};
  memcpy(client.reply.data(), sizes, 8);
  client.reply.insert(client.reply.end(), dhcp, dhcp + dhcpLength);
  if (!EFI_ERROR(StackAttach(device))) StackSetAddress(device, client.offered, client.mask, client.router);
  // An extension has no event to signal. For a first lease Finish comes last, so that a notified
  // caller finds the lease data already in place.
  if (extending)
    client.state = Dhcp4Bound;
  else
    Finish(client, Dhcp4Bound);
}

// Does whatever is due for the device at the current firmware clock and is meant to be called
// repeatedly. It either looks after the kept lease or resends for the active child.
void Dhcp4Timers(NetDevice *device) {
  auto found = gClients.find(device);
  if (found == gClients.end()) return;
  DeviceClient &client = found->second;
  uint64_t now = HostClockNow();
  if (client.active == nullptr) {
    // The kept lease: renew at T1, rebind at T2, lose it at its end.
    if (client.state != Dhcp4Bound && client.state != Dhcp4Renewing && client.state != Dhcp4Rebinding) return;
    // The latest limit is tested first, so a late call goes straight to the right stage: with a
    // 3600 s lease, a first call at 3200 s rebinds without renewing.
    if (now >= client.expireAt) {
      LoseLease(device, client);
    } else if (now >= client.rebindAt && client.state != Dhcp4Rebinding) {
      client.state = Dhcp4Rebinding;
      // A fresh id for each stage makes late answers to the earlier stage fail the check in
      // Dhcp4Input; resends within a stage keep the id.
      client.xid = NewXid();
      SendMessage(device, client, 3);
      client.deadline = RetryBefore(client.expireAt);
    } else if (now >= client.renewAt && client.state == Dhcp4Bound) {
      client.state = Dhcp4Renewing;
      client.xid = NewXid();
      SendMessage(device, client, 3);
      // With T1 at 1800 s and T2 at 3150 s, the first retry falls 675 s later, at 2475 s.
      client.deadline = RetryBefore(client.rebindAt);
    } else if (client.state != Dhcp4Bound && now >= client.deadline) {
      SendMessage(device, client, 3);
      client.deadline = RetryBefore(client.state == Dhcp4Renewing ? client.rebindAt : client.expireAt);
    }
    return;
  }
  if (now < client.deadline) return;
  // The last try has had its full wait by now, so reaching zero means that no answer came.
  if (--client.triesLeft == 0) {
    Finish(client, Dhcp4Init);
    return;
  }
  ++client.tryIndex;
  SendMessage(device, client, client.state == Dhcp4Selecting ? 1 : 3);
  client.deadline = HostClockNow() + TryTimeout(client.tryIndex);
}

// Fills in the binding only. The device pointer stored beside the protocol is how CreateChild and
// DestroyChild find their device.
void InitDhcp4Service(NetDevice *device) {
  device->dhcp4Binding.protocol.CreateChild = CreateChild;
  device->dhcp4Binding.protocol.DestroyChild = DestroyChild;
  device->dhcp4Binding.device = device;
}

void Dhcp4Teardown(NetDevice *device) {
  for (Dhcp4Child *child : device->dhcp4Children) delete child;
  device->dhcp4Children.clear();
  // Removes the lease and the pointer to the active child, which may just have been deleted.
  // Dhcp4Input and Dhcp4Timers then find no entry and return.
  gClients.erase(device);
}

}  // namespace host_net
