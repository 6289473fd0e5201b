// A PPPoE client for the fuzz targets: the host firmware started once, a
// device whose managed network only completes what it is given (frames
// sent are dropped), and a service made by PPPOEInit; each input starts it
// from a known state.
#pragma once

#include <cstdint>
#include <cstring>

#include "auth.h"
#include "driver_runtime.h"
#include "host_firmware.h"
#include "ipcp.h"
#include "ppp_engine.h"
#include "pppoe_service.h"

namespace fuzz_pppoe {

// Lets a fuzz target push raw frames into a PPPoE service without a network. Get builds one client
// for the whole process on top of fake service bindings, Reset puts its peer, settings and
// automata back to fixed values, and Receive wraps bytes in a receive descriptor for
// Receive_PPPOE_Frame. A target calls Reset first, since that returns the service Receive needs.
// The service outlives each input, so a field Reset leaves alone carries over to the next one.
inline const UINT8 kOwnMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
inline const UINT8 kAcMac[6] = {0x02, 0xAC, 0x00, 0x00, 0x00, 0x01};

struct FakeMnp {
  EFI_MANAGED_NETWORK_PROTOCOL protocol;
};

inline EFI_STATUS EFIAPI GetModeData(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_CONFIG_DATA *,
                                     EFI_SIMPLE_NETWORK_MODE *mode) {
  // The mode pointer is optional, and the configuration argument is left unfilled.
  if (mode != nullptr) {
    *mode = {};
    mode->MediaHeaderSize = 14;
    memcpy(mode->CurrentAddress.Addr, kOwnMac, 6);
  }
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI Configure(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_CONFIG_DATA *) {
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI Transmit(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *token) {
  // The token is finished and its event signalled before the call returns, so a sender sees its
  // transmit complete at once; the frame itself is never read.
  token->Status = EFI_SUCCESS;
  gBS->SignalEvent(token->Event);
  return EFI_SUCCESS;
}
// Fills both the Receive and the Cancel slot: a queued receive token stays pending, because frames
// arrive through Receive below instead.
inline EFI_STATUS EFIAPI TokenNoop(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *) {
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI CreateMnpChild(EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *child) {
  // Static because the installed interface is a pointer that must outlive this call; all children
  // share this one instance.
  static FakeMnp mnp = {{GetModeData, Configure, nullptr, nullptr, Transmit, TokenNoop, TokenNoop, nullptr}};
  return gBS->InstallProtocolInterface(child, &EFI_MANAGED_NETWORK_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                       &mnp.protocol);
}
inline EFI_STATUS EFIAPI CreateIp4Child(EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *child) {
  // All function pointers are null: the protocol can be found on the child, but none of its
  // members can be called.
  static EFI_IP4_PROTOCOL ip4 = {};
  return gBS->InstallProtocolInterface(child, &EFI_IP4_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &ip4);
}
inline EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE) { return EFI_UNSUPPORTED; }
inline VOID EFIAPI NoNotify(EFI_EVENT, VOID *) {}

struct Client {
  PPPOE_SERVICE *service = nullptr;
  PPPOE_CONFIG_DATA *config = nullptr;
  EFI_EVENT recycle = nullptr;
};

// The client, made on the first call.
inline Client &Get() {
  static Client client;
  // A non-null service marks the client as already built, so the setup below is skipped.
  if (client.service != nullptr) return client;
  HostFirmwareStart();
  static EFI_SERVICE_BINDING_PROTOCOL mnpBinding = {CreateMnpChild, DestroyChild};
  static EFI_SERVICE_BINDING_PROTOCOL ip4Binding = {CreateIp4Child, DestroyChild};
  EFI_HANDLE device = nullptr;
  gBS->InstallMultipleProtocolInterfaces(&device, &EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID, &mnpBinding,
                                         &EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID, &ip4Binding, nullptr);
  client.config = static_cast<PPPOE_CONFIG_DATA *>(RuntimeAllocZeroed(sizeof(PPPOE_CONFIG_DATA)));
  // ImageHandle is set on a local copy, which leaves the global gNetPppoeProtocol unchanged.
  NET_PPPOE_PROTOCOL protocol = gNetPppoeProtocol;
  protocol.ImageHandle = HostImageHandle();
  if (EFI_ERROR(protocol.PPPOEInit(&protocol, device, &client.service, client.config))) abort();
  // With the periodic timer off, ticks come only from a target that calls PppTimerTick, so a run
  // depends on its input and not on elapsed time.
  gBS->SetTimer(client.service->TimerEvent, TimerCancel, 0);
  gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, NoNotify, nullptr, &client.recycle);
  return client;
}

// Puts the client into PPPoE state `state` with a known peer, login and
// service name; the PPP automata start in `lcpState` and `ipcpState`.
inline PPPOE_SERVICE *Reset(UINT16 state, UINT16 lcpState, UINT16 ipcpState, UINT8 authType) {
  Client &client = Get();
  PPPOE_SERVICE *service = client.service;
  PPPOE_CONFIG_DATA *config = client.config;
  // Buffers left from an earlier input are released before the pointers are cleared, or each run
  // would leak them.
  RuntimeFree(config->ACName);
  RuntimeFree(config->ACCookie);
  config->ACName = nullptr;
  config->ACCookie = nullptr;
  config->ACNameLength = config->ACCookieLength = 0;
  // Allocated once and reused by later inputs. The four bytes have no terminator, so
  // ServiceNameLength alone bounds the name.
  if (config->ServiceName == nullptr) config->ServiceName = static_cast<CHAR8 *>(RuntimeAllocZeroed(4));
  memcpy(config->ServiceName, "BIOS", 4);
  config->ServiceNameLength = 4;
  config->RetryCount = 0;
  config->AllowPap = 1;
  service->PPPOEState = state;
  service->FailureReason = 0;
  service->TimedOut = FALSE;
  service->PPPOEHostUniq = 1;
  memcpy(service->Peer->AcMac.Addr, kAcMac, 6);
  // Session id 0x1234, high byte first; ppp_dispatch_fuzz.cpp writes the same two bytes at offsets
  // 16 and 17 of its frames.
  service->Peer->SessionId[0] = 0x12;
  service->Peer->SessionId[1] = 0x34;
  PPP_ENGINE *engine = service->Engine;
  engine->AuthType = authType;
  // The phase follows from the LCP state: PPP_STATE_OPENED gives the IPCP phase, any other state
  // the LCP phase.
  engine->Phase = lcpState == PPP_STATE_OPENED ? PPP_PHASE_IPCP : PPP_PHASE_LCP;
  engine->LinkUp = 1;
  LCP_SERVICE *lcp = PppLcp(engine);
  // Clearing the whole automaton first drops whatever the last input left in it; then only the
  // state is set.
  lcp->Fsm = {};
  lcp->Fsm.CurrentState = lcpState;
  lcp->Local.MagicNumber = 0x11223344;
  lcp->Local.MruSwitch = 1;
  IPCP_SERVICE *ipcp = PppIpcp(engine);
  ipcp->Fsm = {};
  ipcp->Fsm.CurrentState = ipcpState;
  ipcp->PrimaryDnsSwitch = ipcp->SecondaryDnsSwitch = 1;
  PAP_SERVICE *pap = PppPap(engine);
  // PAP starts as if its request were already out, while CHAP below starts idle.
  pap->PapState = PAP_STATE_REQUEST_SENT;
  pap->PeerIdLength = pap->PasswordLength = 4;
  memcpy(pap->PeerId, "user", 4);
  memcpy(pap->Password, "pass", 4);
  CHAP_SERVICE *chap = PppChap(engine);
  chap->ChapState = CHAP_STATE_IDLE;
  chap->NameLength = chap->PasswordLength = 4;
  memcpy(chap->Name, "user", 4);
  memcpy(chap->Password, "pass", 4);
  return service;
}

// Hands `size` bytes of a frame (Ethernet header first) to the receive
// path as the managed network would.
inline VOID Receive(PPPOE_SERVICE *service, const UINT8 *frame, size_t size) {
  static UINT8 buffer[2048];
  // Longer input is cut to 2048 bytes.
  if (size > sizeof(buffer)) size = sizeof(buffer);
  memcpy(buffer, frame, size);
  // Zero-fills a short frame so that both addresses and the type can be read: 5 bytes gain 9
  // zeros, size becomes 14 and DataLength 0.
  if (size < 14) {
    memset(buffer + size, 0, 14 - size);
    size = 14;
  }
  EFI_MANAGED_NETWORK_RECEIVE_DATA rx = {};
  rx.RecycleEvent = Get().recycle;
  rx.PacketLength = static_cast<UINT32>(size);
  rx.HeaderLength = 14;
  rx.AddressLength = 6;
  rx.DataLength = static_cast<UINT32>(size - 14);
  // The type is big-endian on the wire: bytes 0x88 and 0x64 give 0x8864.
  rx.ProtocolType = static_cast<UINT16>((buffer[12] << 8) | buffer[13]);
  // These pointers all lead into the static buffer: destination at 0, source at 6, payload at 14.
  rx.DestinationAddress = buffer;
  rx.SourceAddress = buffer + 6;
  rx.MediaHeader = buffer;
  rx.PacketData = buffer + 14;
  Receive_PPPOE_Frame(service, &rx);
}

}  // namespace fuzz_pppoe
