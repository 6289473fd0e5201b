// The UDP4 service binding of a network device and its children, over
// lwIP's UDP: a configured child is a pcb bound to its station address and
// port (0: one lwIP picks), connected to the remote when one is given, so
// only that peer's datagrams reach it.
#include <algorithm>
#include <deque>
#include <vector>

#include "boot/host_boot.h"
#include "driver_runtime.h"
#include "net/stack_glue.h"
#include "uefi/protocols/udp4.h"

namespace host_net {

// Pairs incoming datagrams with receive tokens for each child and sends outgoing ones at once.
// lwIP's callback copies a datagram into the child's queue, Receive adds a token to its token
// list, and both then call Deliver, so whichever comes first waits for the other. A non-null pcb
// is what marks a child as configured: Configure sets it last, and Unconfigure, reached through
// Configure with null or through DestroyChild, clears it. Transmit finishes its token before it
// returns, so only receives are ever pending. The device's list holds the children from
// CreateChild until DestroyChild or Udp4Teardown deletes them.
struct UdpDatagram {
  std::vector<uint8_t> bytes;
  EFI_IPv4_ADDRESS source;
  UINT16 sourcePort;
  EFI_IPv4_ADDRESS destination;
};

// One datagram handed to a receive token; freed by its recycle signal.
struct UdpRxRecord {
  // The fragment table in data points into bytes, so the two must live and die together.
  EFI_UDP4_RECEIVE_DATA data;
  std::vector<uint8_t> bytes;
};

struct Udp4Child {
  // Must stay the first member: ChildOf casts the protocol pointer straight to the child.
  EFI_UDP4_PROTOCOL protocol;
  NetDevice *device;
  EFI_HANDLE handle = nullptr;
  EFI_UDP4_CONFIG_DATA config = {};
  struct udp_pcb *pcb = nullptr;
  // Pending receive tokens, oldest first. Deliver runs until either this or queue is empty, so
  // tokens and datagrams do not pile up together.
  std::deque<EFI_UDP4_COMPLETION_TOKEN *> tokens;
  std::deque<UdpDatagram> queue;
};

namespace {

// Datagrams a child holds while no token waits. When a 65th arrives, the oldest is dropped to make
// room.
constexpr size_t kQueueLimit = 64;

Udp4Child *ChildOf(EFI_UDP4_PROTOCOL *This) { return reinterpret_cast<Udp4Child *>(This); }

// Runs when the receiver signals RecycleSignal. It closes that event and frees the record, so the
// receive data and its buffer must not be touched after the signal.
VOID EFIAPI RecycleNotify(EFI_EVENT event, VOID *context) {
  gBS->CloseEvent(event);
  delete static_cast<UdpRxRecord *>(context);
}

void Deliver(Udp4Child *child) {
  while (!child->tokens.empty() && !child->queue.empty()) {
    // Token and datagram both leave their queues before the event is signalled, so a notify
    // function that calls Receive again does not meet them a second time.
    EFI_UDP4_COMPLETION_TOKEN *token = child->tokens.front();
    child->tokens.pop_front();
    UdpDatagram datagram = std::move(child->queue.front());
    child->queue.pop_front();
    UdpRxRecord *record = new UdpRxRecord();
    record->bytes = std::move(datagram.bytes);
    EFI_UDP4_RECEIVE_DATA &data = record->data;
    // Without a recycle event the record could never be freed by the receiver. The datagram is
    // dropped, its token ends with the error, and the loop goes on to the next pair.
    if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, RecycleNotify, record, &data.RecycleSignal))) {
      delete record;
      token->Status = EFI_OUT_OF_RESOURCES;
      gBS->SignalEvent(token->Event);
      continue;
    }
    gRT->GetTime(&data.TimeStamp, nullptr);
    data.UdpSession.SourceAddress = datagram.source;
    data.UdpSession.SourcePort = datagram.sourcePort;
    data.UdpSession.DestinationAddress = datagram.destination;
    // Taken from the pcb, not from the config, where a port of 0 would hide the one lwIP picked.
    data.UdpSession.DestinationPort = child->pcb != nullptr ? child->pcb->local_port : 0;
    data.DataLength = static_cast<UINT32>(record->bytes.size());
    data.FragmentCount = 1;
    data.FragmentTable[0].FragmentLength = data.DataLength;
    data.FragmentTable[0].FragmentBuffer = record->bytes.data();
    token->Packet.RxData = &data;
    token->Status = EFI_SUCCESS;
    gBS->SignalEvent(token->Event);
  }
}

void ReceiveCallback(void *arg, struct udp_pcb *, struct pbuf *p, const ip_addr_t *address, u16_t port) {
  Udp4Child *child = static_cast<Udp4Child *>(arg);
  UdpDatagram datagram;
  // A pbuf may be a chain, so tot_len, not len, gives the datagram's size, and the copy joins the
  // pieces. lwIP hands ownership of p to this callback, which has to free it.
  datagram.bytes.resize(p->tot_len);
  pbuf_copy_partial(p, datagram.bytes.data(), p->tot_len, 0);
  pbuf_free(p);
  datagram.source = FromLwip(*ip_2_ip4(address));
  datagram.sourcePort = port;
  // lwIP keeps the current destination address only while the callback runs, so it is saved with
  // the datagram now rather than looked up in Deliver.
  datagram.destination = FromLwip(*ip4_current_dest_addr());
  if (child->queue.size() >= kQueueLimit) child->queue.pop_front();
  child->queue.push_back(std::move(datagram));
  Deliver(child);
}

// Aborts the one token given, or every pending token when `only` is null. `found` may be null when
// the caller does not need to know whether something was cancelled.
void CancelAll(Udp4Child *child, EFI_UDP4_COMPLETION_TOKEN *only, bool *found) {
  for (auto it = child->tokens.begin(); it != child->tokens.end();) {
    if (only != nullptr && *it != only) {
      ++it;
      continue;
    }
    EFI_UDP4_COMPLETION_TOKEN *token = *it;
    it = child->tokens.erase(it);
    token->Status = EFI_ABORTED;
    if (found != nullptr) *found = true;
    gBS->SignalEvent(token->Event);
  }
}

// Also works on a child that was never configured. Records already handed to receivers are not
// touched; they last until their own recycle signal.
void Unconfigure(Udp4Child *child) {
  CancelAll(child, nullptr, nullptr);
  child->queue.clear();
  if (child->pcb != nullptr) udp_remove(child->pcb);
  child->pcb = nullptr;
  child->config = {};
}

EFI_STATUS EFIAPI GetModeData(EFI_UDP4_PROTOCOL *This, EFI_UDP4_CONFIG_DATA *config, EFI_IP4_MODE_DATA *ipMode,
                              EFI_MANAGED_NETWORK_CONFIG_DATA *mnpConfig, EFI_SIMPLE_NETWORK_MODE *snpMode) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  Udp4Child *child = ChildOf(This);
  // These outputs are filled before the configured check, so the device mode can be read even when
  // the call returns EFI_NOT_STARTED.
  if (ipMode != nullptr) *ipMode = {};
  if (mnpConfig != nullptr) *mnpConfig = {};
  if (snpMode != nullptr) *snpMode = child->device->mode;
  if (child->pcb == nullptr) return EFI_NOT_STARTED;
  if (config != nullptr) {
    *config = child->config;
    // The bound address and port replace the requested ones, which may have been the default
    // address and port 0.
    config->StationAddress = FromLwip(*ip_2_ip4(&child->pcb->local_ip));
    config->StationPort = child->pcb->local_port;
  }
  if (ipMode != nullptr) ipMode->IsConfigured = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Configure(EFI_UDP4_PROTOCOL *This, EFI_UDP4_CONFIG_DATA *config) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  Udp4Child *child = ChildOf(This);
  if (config == nullptr) {
    Unconfigure(child);
    return EFI_SUCCESS;
  }
  // A configured child has to be reset with a null config before it takes a new one.
  if (child->pcb != nullptr) return EFI_ALREADY_STARTED;
  ip4_addr_t station;
  EFI_STATUS status =
      StackClaimAddress(child->device, config->UseDefaultAddress, config->StationAddress, config->SubnetMask, &station);
  if (EFI_ERROR(status)) return status;
  struct udp_pcb *pcb = udp_new();
  if (pcb == nullptr) return EFI_OUT_OF_RESOURCES;
  // Has to come before the bind, where lwIP checks whether the port is already in use.
  if (config->AllowDuplicatePort) ip_set_option(pcb, SOF_REUSEADDR);
  pcb->ttl = config->TimeToLive != 0 ? config->TimeToLive : 64;
  ip_addr_t local;
  ip_addr_copy_from_ip4(local, station);
  if (udp_bind(pcb, &local, config->StationPort) != ERR_OK) {
    udp_remove(pcb);
    return EFI_ACCESS_DENIED;
  }
  // Both address and port are needed to connect; with only one of them the pcb stays open to
  // datagrams from any peer.
  if (!IsZero(config->RemoteAddress) && config->RemotePort != 0) {
    ip_addr_t remote;
    ip_addr_copy_from_ip4(remote, ToLwip(config->RemoteAddress));
    udp_connect(pcb, &remote, config->RemotePort);
  }
  udp_recv(pcb, ReceiveCallback, child);
  // Set only after every step that can fail, so an error above leaves the child unconfigured.
  child->pcb = pcb;
  child->config = *config;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Groups(EFI_UDP4_PROTOCOL *This, BOOLEAN, EFI_IPv4_ADDRESS *) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  return ChildOf(This)->pcb == nullptr ? EFI_NOT_STARTED : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Routes(EFI_UDP4_PROTOCOL *This, BOOLEAN deleteRoute, EFI_IPv4_ADDRESS *subnet,
                         EFI_IPv4_ADDRESS *mask, EFI_IPv4_ADDRESS *gateway) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  Udp4Child *child = ChildOf(This);
  if (child->pcb == nullptr) return EFI_NOT_STARTED;
  if (deleteRoute) return EFI_SUCCESS;
  return StackAddRoute(child->device, subnet, mask, gateway);
}

EFI_STATUS EFIAPI Transmit(EFI_UDP4_PROTOCOL *This, EFI_UDP4_COMPLETION_TOKEN *token) {
  if (This == nullptr || token == nullptr || token->Event == nullptr || token->Packet.TxData == nullptr)
    return EFI_INVALID_PARAMETER;
  Udp4Child *child = ChildOf(This);
  if (child->pcb == nullptr) return EFI_NOT_STARTED;
  const EFI_UDP4_TRANSMIT_DATA *tx = token->Packet.TxData;
  // 65507 is the largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP
  // header. It also keeps the u16_t casts below from truncating.
  if (tx->FragmentCount == 0 || tx->DataLength == 0 || tx->DataLength > 65507) return EFI_INVALID_PARAMETER;
  std::vector<uint8_t> body;
  for (UINT32 i = 0; i < tx->FragmentCount; ++i) {
    const EFI_UDP4_FRAGMENT_DATA &fragment = tx->FragmentTable[i];
    if (fragment.FragmentBuffer == nullptr) return EFI_INVALID_PARAMETER;
    const uint8_t *bytes = static_cast<const uint8_t *>(fragment.FragmentBuffer);
    body.insert(body.end(), bytes, bytes + fragment.FragmentLength);
  }
  // The fragments must add up exactly: 100 and 28 bytes with a DataLength of 128 pass, with 120
  // they are refused.
  if (body.size() != tx->DataLength) return EFI_INVALID_PARAMETER;
  ip_addr_t remote;
  u16_t port;
  // A destination in the session data overrides the configured remote for this datagram. Without
  // either, the address or port is zero and the call is refused below.
  if (tx->UdpSessionData != nullptr) {
    ip_addr_copy_from_ip4(remote, ToLwip(tx->UdpSessionData->DestinationAddress));
    port = tx->UdpSessionData->DestinationPort;
  } else {
    ip_addr_copy_from_ip4(remote, ToLwip(child->config.RemoteAddress));
    port = child->config.RemotePort;
  }
  if (ip_addr_isany(&remote) || port == 0) return EFI_INVALID_PARAMETER;
  struct pbuf *p = pbuf_alloc(PBUF_TRANSPORT, static_cast<u16_t>(body.size()), PBUF_RAM);
  if (p == nullptr) return EFI_OUT_OF_RESOURCES;
  pbuf_take(p, body.data(), static_cast<u16_t>(body.size()));
  err_t sent = udp_sendto(child->pcb, p, &remote, port);
  // udp_sendto does not take over the pbuf, so it is freed whether or not the send worked.
  pbuf_free(p);
  // From here a send failure is reported in the token's status, while the call itself returns
  // EFI_SUCCESS.
  token->Status = sent == ERR_OK ? EFI_SUCCESS : (sent == ERR_RTE ? EFI_NO_MAPPING : EFI_DEVICE_ERROR);
  gBS->SignalEvent(token->Event);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Receive(EFI_UDP4_PROTOCOL *This, EFI_UDP4_COMPLETION_TOKEN *token) {
  if (This == nullptr || token == nullptr || token->Event == nullptr) return EFI_INVALID_PARAMETER;
  Udp4Child *child = ChildOf(This);
  if (child->pcb == nullptr) return EFI_NOT_STARTED;
  // A token queued twice would be completed twice, the second datagram overwriting the first one's
  // RxData.
  if (std::find(child->tokens.begin(), child->tokens.end(), token) != child->tokens.end()) return EFI_ACCESS_DENIED;
  child->tokens.push_back(token);
  Deliver(child);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Cancel(EFI_UDP4_PROTOCOL *This, EFI_UDP4_COMPLETION_TOKEN *token) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  Udp4Child *child = ChildOf(This);
  if (child->pcb == nullptr) return EFI_NOT_STARTED;
  bool found = false;
  CancelAll(child, token, &found);
  // A null token cancels everything and succeeds even if nothing was pending; a named token must
  // have been found.
  return found || token == nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI Poll(EFI_UDP4_PROTOCOL *This) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  Udp4Child *child = ChildOf(This);
  if (child->pcb == nullptr) return EFI_NOT_STARTED;
  PollDevice(child->device);
  // Timers due meanwhile fire, as a timer interrupt would during the poll.
  HostClockPoll();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *childHandle) {
  if (This == nullptr || childHandle == nullptr) return EFI_INVALID_PARAMETER;
  // The cast relies on the binding protocol lying at the start of its ServiceBindingInstance.
  NetDevice *device = reinterpret_cast<ServiceBindingInstance *>(This)->device;
  Udp4Child *child = new Udp4Child();
  child->device = device;
  child->protocol = {GetModeData, Configure, Groups, Routes, Transmit, Receive, Cancel, Poll};
  EFI_STATUS status =
      gBS->InstallProtocolInterface(childHandle, &EFI_UDP4_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &child->protocol);
  if (EFI_ERROR(status)) {
    delete child;
    return status;
  }
  child->handle = *childHandle;
  device->udp4Children.push_back(child);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE childHandle) {
  if (This == nullptr || childHandle == nullptr) return EFI_INVALID_PARAMETER;
  NetDevice *device = reinterpret_cast<ServiceBindingInstance *>(This)->device;
  for (auto it = device->udp4Children.begin(); it != device->udp4Children.end(); ++it) {
    Udp4Child *child = *it;
    if (child->handle != childHandle) continue;
    // Uninstalling comes first: if it is refused, the child stays listed, configured and usable.
    EFI_STATUS status = gBS->UninstallProtocolInterface(childHandle, &EFI_UDP4_PROTOCOL_GUID, &child->protocol);
    if (EFI_ERROR(status)) return status;
    Unconfigure(child);
    device->udp4Children.erase(it);
    delete child;
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace

void InitUdp4Service(NetDevice *device) {
  device->udp4Binding.protocol.CreateChild = CreateChild;
  device->udp4Binding.protocol.DestroyChild = DestroyChild;
  device->udp4Binding.device = device;
}

void Udp4Teardown(NetDevice *device) {
  for (Udp4Child *child : device->udp4Children) {
    // The pcb goes before the child, because lwIP holds the child's address as its callback
    // argument.
    if (child->pcb != nullptr) udp_remove(child->pcb);
    delete child;
  }
  device->udp4Children.clear();
}

}  // namespace host_net
