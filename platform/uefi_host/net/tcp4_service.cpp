// The TCP4 service binding of a network device and its children, over
// lwIP's TCP (active opens only): Connect, Transmit, Receive and Close
// complete their tokens from lwIP's callbacks, run inside the device poll.
// A transmit completes when the peer has acknowledged all its bytes; a
// graceful close sends FIN after the queued data and completes once the FIN
// is acknowledged and the peer's FIN has come (or the FIN time-out ends it
// with a reset). The configured connection time-out ends a connect that
// never completes.
#include <algorithm>
#include <deque>
#include <vector>

#include "boot/host_boot.h"
#include "driver_runtime.h"
#include "net/stack_glue.h"
#include "uefi/protocols/tcp4.h"

namespace host_net {

struct Tcp4Child {
  EFI_TCP4_PROTOCOL protocol;
  NetDevice *device;
  EFI_HANDLE handle = nullptr;
  bool configured = false;
  EFI_TCP4_CONFIG_DATA config = {};
  EFI_TCP4_OPTION option = {};
  struct tcp_pcb *pcb = nullptr;
  EFI_TCP4_CONNECTION_STATE state = Tcp4StateClosed;
  EFI_TCP4_CONNECTION_TOKEN *connect = nullptr;
  uint64_t connectDeadline = 0;
  std::deque<EFI_TCP4_IO_TOKEN *> transmits;
  size_t transmitOffset = 0;  // bytes of the first transmit already handed to lwIP
  // Transmits wholly handed to lwIP, each with the count of bytes queued up
  // to its end; they complete as the peer's acknowledgements reach it.
  std::deque<std::pair<EFI_TCP4_IO_TOKEN *, uint64_t>> unacked;
  uint64_t queuedBytes = 0, ackedBytes = 0;
  EFI_TCP4_CLOSE_TOKEN *close = nullptr;  // a graceful close under way
  bool finSent = false;
  uint64_t closeDeadline = 0;
  std::deque<EFI_TCP4_IO_TOKEN *> receives;
  struct pbuf *received = nullptr;  // data not yet taken by a receive token
  // Bytes receive tokens took that lwIP has not been told of yet: the
  // window they free is announced once a poll, with the acknowledgements of
  // that poll, rather than as an update of its own after every token.
  uint32_t takenUnannounced = 0;
  bool finReceived = false;
  EFI_STATUS broken = EFI_SUCCESS;  // why the connection ended, once it has
};

namespace {

Tcp4Child *ChildOf(EFI_TCP4_PROTOCOL *This) { return reinterpret_cast<Tcp4Child *>(This); }

void Complete(EFI_TCP4_COMPLETION_TOKEN *token, EFI_STATUS status) {
  token->Status = status;
  gBS->SignalEvent(token->Event);
}

// Ends every pending token but a close with `status` (the connection is gone).
void FailIo(Tcp4Child *child, EFI_STATUS status) {
  if (child->connect != nullptr) Complete(&child->connect->CompletionToken, status);
  child->connect = nullptr;
  for (auto &entry : child->unacked) Complete(&entry.first->CompletionToken, status);
  child->unacked.clear();
  for (EFI_TCP4_IO_TOKEN *token : child->transmits) Complete(&token->CompletionToken, status);
  child->transmits.clear();
  child->transmitOffset = 0;
  for (EFI_TCP4_IO_TOKEN *token : child->receives) Complete(&token->CompletionToken, status);
  child->receives.clear();
}

void FinishClose(Tcp4Child *child, EFI_STATUS status) {
  if (child->close != nullptr) Complete(&child->close->CompletionToken, status);
  child->close = nullptr;
}

void FailAll(Tcp4Child *child, EFI_STATUS status) {
  FailIo(child, status);
  FinishClose(child, status);
}

void DropReceived(Tcp4Child *child) {
  if (child->received != nullptr) pbuf_free(child->received);
  child->received = nullptr;
}

// Hands received bytes to waiting receive tokens; after the peer's FIN,
// tokens with nothing left to take end with EFI_CONNECTION_FIN.
void DeliverReceived(Tcp4Child *child) {
  while (!child->receives.empty() && child->received != nullptr) {
    EFI_TCP4_IO_TOKEN *token = child->receives.front();
    child->receives.pop_front();
    EFI_TCP4_RECEIVE_DATA *rx = token->Packet.RxData;
    UINT32 taken = 0;
    for (UINT32 i = 0; i < rx->FragmentCount && child->received != nullptr; ++i) {
      EFI_TCP4_FRAGMENT_DATA &fragment = rx->FragmentTable[i];
      u16_t want = static_cast<u16_t>(std::min<UINT32>(fragment.FragmentLength, 0xFFFF));
      u16_t got = pbuf_copy_partial(child->received, fragment.FragmentBuffer, want, 0);
      fragment.FragmentLength = got;
      taken += got;
      child->received = pbuf_free_header(child->received, got);
    }
    rx->DataLength = taken;
    rx->UrgentFlag = FALSE;
    if (child->pcb != nullptr) child->takenUnannounced += taken;
    Complete(&token->CompletionToken, EFI_SUCCESS);
  }
  if (child->received == nullptr && (child->finReceived || EFI_ERROR(child->broken))) {
    EFI_STATUS status = EFI_ERROR(child->broken) ? child->broken : EFI_CONNECTION_FIN;
    for (EFI_TCP4_IO_TOKEN *token : child->receives) Complete(&token->CompletionToken, status);
    child->receives.clear();
  }
}

// Gives lwIP as much of the waiting transmits as its send buffer takes; a
// token completes once all its bytes are queued.
void PushTransmits(Tcp4Child *child) {
  bool wrote = false;
  while (child->pcb != nullptr && !child->transmits.empty()) {
    EFI_TCP4_IO_TOKEN *token = child->transmits.front();
    EFI_TCP4_TRANSMIT_DATA *tx = token->Packet.TxData;
    size_t skip = child->transmitOffset;
    bool blocked = false;
    for (UINT32 i = 0; i < tx->FragmentCount && !blocked; ++i) {
      const EFI_TCP4_FRAGMENT_DATA &fragment = tx->FragmentTable[i];
      if (skip >= fragment.FragmentLength) {
        skip -= fragment.FragmentLength;
        continue;
      }
      size_t left = fragment.FragmentLength - skip;
      size_t room = tcp_sndbuf(child->pcb);
      size_t now = std::min(left, std::min<size_t>(room, 0xFFFF));
      if (now == 0 || tcp_write(child->pcb, static_cast<const uint8_t *>(fragment.FragmentBuffer) + skip,
                                static_cast<u16_t>(now), TCP_WRITE_FLAG_COPY) != ERR_OK) {
        blocked = true;
        break;
      }
      wrote = true;
      child->transmitOffset += now;
      if (now < left) blocked = true;
      skip = 0;
    }
    if (blocked) break;
    child->transmits.pop_front();
    child->queuedBytes += tx->DataLength;
    child->transmitOffset = 0;
    child->unacked.emplace_back(token, child->queuedBytes);
  }
  if (wrote && child->pcb != nullptr) tcp_output(child->pcb);
}

// Completes the transmits whose bytes the peer has all acknowledged.
void CompleteAcked(Tcp4Child *child) {
  while (!child->unacked.empty() && child->unacked.front().second <= child->ackedBytes) {
    EFI_TCP4_IO_TOKEN *token = child->unacked.front().first;
    child->unacked.pop_front();
    Complete(&token->CompletionToken, EFI_SUCCESS);
  }
}

void Release(Tcp4Child *child, bool abort);

// Moves a graceful close on: FIN once every queued byte is with lwIP, and
// the end once the FIN is acknowledged and the peer's FIN has come, or
// once the FIN time-out has passed (a reset then; never inside lwIP's own
// callbacks, which must not see their connection freed).
void AdvanceClose(Tcp4Child *child, bool insideLwip) {
  if (child->close == nullptr) return;
  if (child->pcb == nullptr) {
    // lwIP ended the connection: after our FIN that is the normal end.
    child->state = Tcp4StateClosed;
    FinishClose(child, child->finSent && child->broken == EFI_SUCCESS ? EFI_SUCCESS : child->broken);
    return;
  }
  if (!child->finSent && child->transmits.empty()) {
    if (tcp_shutdown(child->pcb, 0, 1) != ERR_OK) return;  // no room for the FIN yet: the next poll
    child->finSent = true;
    child->state = Tcp4StateFinWait1;
  }
  if (!child->finSent) return;
  bool finAcked = child->pcb->state == FIN_WAIT_2 || child->pcb->state == TIME_WAIT;
  if (child->pcb->state == FIN_WAIT_2) child->state = Tcp4StateFinWait2;
  if (finAcked && child->finReceived) {
    Release(child, false);
    child->state = Tcp4StateClosed;
    FinishClose(child, EFI_SUCCESS);
  } else if (!insideLwip && HostClockNow() > child->closeDeadline) {
    Release(child, true);
    child->state = Tcp4StateClosed;
    FinishClose(child, EFI_TIMEOUT);
  }
}

err_t ReceivedCallback(void *arg, struct tcp_pcb *pcb, struct pbuf *p, err_t) {
  Tcp4Child *child = static_cast<Tcp4Child *>(arg);
  if (p == nullptr) {
    child->finReceived = true;
    if (child->close == nullptr) child->state = Tcp4StateCloseWait;
  } else if (child->close != nullptr) {
    // Closing: nothing takes data any more; the window stays open.
    tcp_recved(pcb, p->tot_len);
    pbuf_free(p);
  } else if (child->received == nullptr) {
    child->received = p;
  } else {
    pbuf_cat(child->received, p);
  }
  DeliverReceived(child);
  AdvanceClose(child, true);
  return ERR_OK;
}

err_t SentCallback(void *arg, struct tcp_pcb *, u16_t length) {
  Tcp4Child *child = static_cast<Tcp4Child *>(arg);
  child->ackedBytes += length;
  CompleteAcked(child);
  PushTransmits(child);
  return ERR_OK;
}

void ErrorCallback(void *arg, err_t error) {
  Tcp4Child *child = static_cast<Tcp4Child *>(arg);
  child->pcb = nullptr;  // lwIP has freed it
  EFI_STATUS status = error == ERR_RST ? (child->state == Tcp4StateSynSent ? EFI_CONNECTION_REFUSED
                                                                           : EFI_CONNECTION_RESET)
                                       : EFI_ABORTED;
  child->state = Tcp4StateClosed;
  if (child->close != nullptr && child->finSent && error == ERR_CLSD) {
    // The peer closed first and acknowledged our FIN: a normal end.
    FailIo(child, EFI_CONNECTION_FIN);
    FinishClose(child, EFI_SUCCESS);
    return;
  }
  child->broken = status;
  FailAll(child, status);
}

err_t ConnectedCallback(void *arg, struct tcp_pcb *, err_t) {
  Tcp4Child *child = static_cast<Tcp4Child *>(arg);
  child->state = Tcp4StateEstablished;
  if (child->connect != nullptr) Complete(&child->connect->CompletionToken, EFI_SUCCESS);
  child->connect = nullptr;
  return ERR_OK;
}

// The connect deadline, checked at every poll of the child.
err_t PollCallback(void *arg, struct tcp_pcb *pcb) {
  Tcp4Child *child = static_cast<Tcp4Child *>(arg);
  if (child->connect != nullptr && HostClockNow() > child->connectDeadline) {
    tcp_arg(pcb, nullptr);
    tcp_err(pcb, nullptr);
    tcp_abort(pcb);
    child->pcb = nullptr;
    child->state = Tcp4StateClosed;
    child->broken = EFI_TIMEOUT;
    FailAll(child, EFI_TIMEOUT);
    return ERR_ABRT;
  }
  PushTransmits(child);
  if (child->close != nullptr && HostClockNow() > child->closeDeadline) {
    tcp_arg(pcb, nullptr);
    tcp_err(pcb, nullptr);
    tcp_abort(pcb);
    child->pcb = nullptr;
    child->state = Tcp4StateClosed;
    FinishClose(child, EFI_TIMEOUT);
    return ERR_ABRT;
  }
  AdvanceClose(child, true);
  return ERR_OK;
}

void Release(Tcp4Child *child, bool abort) {
  child->takenUnannounced = 0;
  if (child->pcb != nullptr) {
    tcp_recv(child->pcb, nullptr);
    tcp_arg(child->pcb, nullptr);
    tcp_recv(child->pcb, nullptr);
    tcp_sent(child->pcb, nullptr);
    tcp_err(child->pcb, nullptr);
    tcp_poll(child->pcb, nullptr, 0);
    if (abort || tcp_close(child->pcb) != ERR_OK) tcp_abort(child->pcb);
  }
  child->pcb = nullptr;
  DropReceived(child);
}

void Reset(Tcp4Child *child) {
  FailAll(child, EFI_ABORTED);
  Release(child, true);
  child->configured = false;
  child->config = {};
  child->state = Tcp4StateClosed;
  child->finReceived = false;
  child->broken = EFI_SUCCESS;
  child->finSent = false;
  child->queuedBytes = 0;
  child->ackedBytes = 0;
}

EFI_STATUS EFIAPI GetModeData(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONNECTION_STATE *state,
                              EFI_TCP4_CONFIG_DATA *config, EFI_IP4_MODE_DATA *ipMode,
                              EFI_MANAGED_NETWORK_CONFIG_DATA *mnpConfig, EFI_SIMPLE_NETWORK_MODE *snpMode) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  Tcp4Child *child = ChildOf(This);
  if (state != nullptr) *state = child->state;
  if (ipMode != nullptr) *ipMode = {};
  if (mnpConfig != nullptr) *mnpConfig = {};
  if (snpMode != nullptr) *snpMode = child->device->mode;
  if (!child->configured) return EFI_NOT_STARTED;
  if (config != nullptr) {
    EFI_TCP4_OPTION *callerOption = config->ControlOption;
    *config = child->config;
    config->ControlOption = callerOption;
    if (callerOption != nullptr) *callerOption = child->option;
    if (child->pcb != nullptr) config->AccessPoint.StationPort = child->pcb->local_port;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Configure(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONFIG_DATA *config) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  Tcp4Child *child = ChildOf(This);
  if (config == nullptr) {
    Reset(child);
    return EFI_SUCCESS;
  }
  if (child->configured) return EFI_ACCESS_DENIED;
  const EFI_TCP4_ACCESS_POINT &point = config->AccessPoint;
  if (!point.ActiveFlag) return EFI_UNSUPPORTED;
  if (IsZero(point.RemoteAddress) || point.RemotePort == 0) return EFI_INVALID_PARAMETER;
  ip4_addr_t station;
  EFI_STATUS status =
      StackClaimAddress(child->device, point.UseDefaultAddress, point.StationAddress, point.SubnetMask, &station);
  if (EFI_ERROR(status)) return status;
  struct tcp_pcb *pcb = tcp_new();
  if (pcb == nullptr) return EFI_OUT_OF_RESOURCES;
  ip_addr_t local;
  ip_addr_copy_from_ip4(local, station);
  if (tcp_bind(pcb, &local, point.StationPort) != ERR_OK) {
    tcp_abort(pcb);
    return EFI_ACCESS_DENIED;
  }
  pcb->ttl = config->TimeToLive != 0 ? config->TimeToLive : 64;
  child->option = {};
  if (config->ControlOption != nullptr) child->option = *config->ControlOption;
  if (!child->option.EnableNagle) tcp_nagle_disable(pcb);
  tcp_arg(pcb, child);
  tcp_recv(pcb, ReceivedCallback);
  tcp_sent(pcb, SentCallback);
  tcp_err(pcb, ErrorCallback);
  tcp_poll(pcb, PollCallback, 1);
  child->pcb = pcb;
  child->config = *config;
  child->config.ControlOption = nullptr;
  child->configured = true;
  child->state = Tcp4StateClosed;
  child->finReceived = false;
  child->broken = EFI_SUCCESS;
  child->finSent = false;
  child->queuedBytes = 0;
  child->ackedBytes = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Routes(EFI_TCP4_PROTOCOL *This, BOOLEAN deleteRoute, EFI_IPv4_ADDRESS *subnet,
                         EFI_IPv4_ADDRESS *mask, EFI_IPv4_ADDRESS *gateway) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  Tcp4Child *child = ChildOf(This);
  if (!child->configured) return EFI_NOT_STARTED;
  if (deleteRoute) return EFI_SUCCESS;
  return StackAddRoute(child->device, subnet, mask, gateway);
}

EFI_STATUS EFIAPI Connect(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONNECTION_TOKEN *token) {
  if (This == nullptr || token == nullptr || token->CompletionToken.Event == nullptr) return EFI_INVALID_PARAMETER;
  Tcp4Child *child = ChildOf(This);
  if (!child->configured) return EFI_NOT_STARTED;
  if (child->pcb == nullptr || child->state != Tcp4StateClosed || child->connect != nullptr) return EFI_ACCESS_DENIED;
  ip_addr_t remote;
  ip_addr_copy_from_ip4(remote, ToLwip(child->config.AccessPoint.RemoteAddress));
  err_t error = tcp_connect(child->pcb, &remote, child->config.AccessPoint.RemotePort, ConnectedCallback);
  if (error == ERR_RTE) return EFI_NO_MAPPING;
  if (error != ERR_OK) return EFI_DEVICE_ERROR;
  child->state = Tcp4StateSynSent;
  child->connect = token;
  UINT32 seconds = child->option.ConnectionTimeout != 0 ? child->option.ConnectionTimeout : 75;
  child->connectDeadline = HostClockNow() + seconds * 10000000ULL;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Accept(EFI_TCP4_PROTOCOL *This, EFI_TCP4_LISTEN_TOKEN *) {
  return This == nullptr ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Transmit(EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *token) {
  if (This == nullptr || token == nullptr || token->CompletionToken.Event == nullptr || token->Packet.TxData == nullptr)
    return EFI_INVALID_PARAMETER;
  Tcp4Child *child = ChildOf(This);
  if (!child->configured) return EFI_NOT_STARTED;
  if (child->state != Tcp4StateEstablished && child->state != Tcp4StateCloseWait) return EFI_ACCESS_DENIED;
  const EFI_TCP4_TRANSMIT_DATA *tx = token->Packet.TxData;
  UINT64 total = 0;
  for (UINT32 i = 0; i < tx->FragmentCount; ++i) {
    if (tx->FragmentTable[i].FragmentBuffer == nullptr) return EFI_INVALID_PARAMETER;
    total += tx->FragmentTable[i].FragmentLength;
  }
  if (tx->FragmentCount == 0 || total != tx->DataLength) return EFI_INVALID_PARAMETER;
  child->transmits.push_back(token);
  PushTransmits(child);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Receive(EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *token) {
  if (This == nullptr || token == nullptr || token->CompletionToken.Event == nullptr || token->Packet.RxData == nullptr)
    return EFI_INVALID_PARAMETER;
  Tcp4Child *child = ChildOf(This);
  if (!child->configured) return EFI_NOT_STARTED;
  if (std::find(child->receives.begin(), child->receives.end(), token) != child->receives.end())
    return EFI_ACCESS_DENIED;
  if (child->received == nullptr && child->finReceived) return EFI_CONNECTION_FIN;
  if (child->received == nullptr && EFI_ERROR(child->broken)) return child->broken;
  if (child->state == Tcp4StateClosed || child->state == Tcp4StateSynSent) return EFI_NOT_STARTED;
  child->receives.push_back(token);
  DeliverReceived(child);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Close(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CLOSE_TOKEN *token) {
  if (This == nullptr || token == nullptr || token->CompletionToken.Event == nullptr) return EFI_INVALID_PARAMETER;
  Tcp4Child *child = ChildOf(This);
  if (!child->configured) return EFI_NOT_STARTED;
  if (child->close != nullptr) return EFI_ACCESS_DENIED;
  if (token->AbortOnClose || child->pcb == nullptr || child->state == Tcp4StateSynSent) {
    FailAll(child, EFI_ABORTED);
    Release(child, true);
    child->state = Tcp4StateClosed;
    Complete(&token->CompletionToken, EFI_SUCCESS);
    return EFI_SUCCESS;
  }
  // Receives end; queued transmits still go out before the FIN.
  for (EFI_TCP4_IO_TOKEN *receive : child->receives) Complete(&receive->CompletionToken, EFI_ABORTED);
  child->receives.clear();
  DropReceived(child);
  child->close = token;
  UINT32 seconds = child->option.FinTimeout != 0 ? child->option.FinTimeout : 2;
  child->closeDeadline = HostClockNow() + (seconds + 1) * 10000000ULL;
  AdvanceClose(child, false);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Cancel(EFI_TCP4_PROTOCOL *This, EFI_TCP4_COMPLETION_TOKEN *) {
  return This == nullptr ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Poll(EFI_TCP4_PROTOCOL *This) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  Tcp4Child *child = ChildOf(This);
  PollDevice(child->device);
  // Timers due meanwhile fire, as a timer interrupt would during the poll.
  HostClockPoll();
  if ((child->connect != nullptr || child->close != nullptr) && child->pcb != nullptr)
    PollCallback(child, child->pcb);
  else
    AdvanceClose(child, false);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *childHandle) {
  if (This == nullptr || childHandle == nullptr) return EFI_INVALID_PARAMETER;
  NetDevice *device = reinterpret_cast<ServiceBindingInstance *>(This)->device;
  Tcp4Child *child = new Tcp4Child();
  child->device = device;
  child->protocol = {GetModeData, Configure, Routes, Connect, Accept, Transmit, Receive, Close, Cancel, Poll};
  EFI_STATUS status =
      gBS->InstallProtocolInterface(childHandle, &EFI_TCP4_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &child->protocol);
  if (EFI_ERROR(status)) {
    delete child;
    return status;
  }
  child->handle = *childHandle;
  device->tcp4Children.push_back(child);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE childHandle) {
  if (This == nullptr || childHandle == nullptr) return EFI_INVALID_PARAMETER;
  NetDevice *device = reinterpret_cast<ServiceBindingInstance *>(This)->device;
  for (auto it = device->tcp4Children.begin(); it != device->tcp4Children.end(); ++it) {
    Tcp4Child *child = *it;
    if (child->handle != childHandle) continue;
    EFI_STATUS status = gBS->UninstallProtocolInterface(childHandle, &EFI_TCP4_PROTOCOL_GUID, &child->protocol);
    if (EFI_ERROR(status)) return status;
    Reset(child);
    device->tcp4Children.erase(it);
    delete child;
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace

void InitTcp4Service(NetDevice *device) {
  device->tcp4Binding.protocol.CreateChild = CreateChild;
  device->tcp4Binding.protocol.DestroyChild = DestroyChild;
  device->tcp4Binding.device = device;
}

void Tcp4AnnounceWindows(NetDevice *device) {
  for (Tcp4Child *child : device->tcp4Children) {
    while (child->takenUnannounced > 0 && child->pcb != nullptr) {
      u16_t step = static_cast<u16_t>(std::min<uint32_t>(child->takenUnannounced, 0xFFFF));
      child->takenUnannounced -= step;
      tcp_recved(child->pcb, step);
    }
  }
}

void Tcp4Teardown(NetDevice *device) {
  for (Tcp4Child *child : device->tcp4Children) {
    Release(child, true);
    delete child;
  }
  device->tcp4Children.clear();
}

}  // namespace host_net
