// IPCP: the own Configure-Request (address and DNS servers to ask for),
// the checks of the peer's Configure-Request, Nak and Reject, and the
// interpretation of IPCP packets.
#include <cstring>

#include "ipcp.h"
#include "net_bytes.h"
#include "net_debug.h"
#include "pppoe_service.h"

namespace {

PPP_FSM *IpcpFsm(PPP_ENGINE *engine) { return &PppIpcp(engine)->Fsm; }

// Writes one six-byte option (type, length, four address bytes) and returns the offset for the
// next. The length byte counts the type and itself. The caller must have checked the room.
UINT16 PutAddressOption(UINT8 *options, UINT16 at, UINT8 type, const EFI_IPv4_ADDRESS &address) {
  options[at] = type;
  options[at + 1] = 6;
  memcpy(options + at + 2, address.Addr, 4);
  return static_cast<UINT16>(at + 6);
}

// Reached through gIpcpOps when a Configure-Request is built. The values come from the IPCP
// service, so an address changed by VisitNakOption or a switch cleared by VisitRejectOption shows
// in the next request.
UINT16 BuildOptions(PPP_ENGINE *engine, UINT8 *options, UINT16 room) {
  IPCP_SERVICE *ipcp = PppIpcp(engine);
  NetDebugPrint("NCP_IP_Send_Config_Req\n");
  UINT16 length = 0;
  // 18 is the room for all three options at six bytes each. It is checked once for the largest
  // case; with less room no option is written and the length is 0.
  if (room >= 18) {
    length = PutAddressOption(options, length, IPCP_OPTION_IP_ADDRESS, ipcp->OwnAddress);
    if (ipcp->PrimaryDnsSwitch != 0) length = PutAddressOption(options, length, IPCP_OPTION_PRIMARY_DNS, ipcp->PrimaryDns);
    if (ipcp->SecondaryDnsSwitch != 0)
      length = PutAddressOption(options, length, IPCP_OPTION_SECONDARY_DNS, ipcp->SecondaryDns);
  }
  // The 4 is the packet header (code, identifier, two length bytes): all three options give 18 + 4
  // = 22. The length is kept in the LCP service even though this is an IPCP request.
  PppLcp(engine)->CurrentRequestLength = static_cast<UINT16>(length + 4);
  return length;
}

BOOLEAN IsZero(const UINT8 *address) { return (address[0] | address[1] | address[2] | address[3]) == 0; }

// What VisitRequestOption needs, handed through the untyped context pointer of PppWalkOptions.
struct RequestWalk {
  PPP_ENGINE *Engine;
  LCP_SERVICE *Lcp;
  IPCP_SERVICE *Ipcp;
};

// Appends the option unchanged, type and length bytes included, to the reject buffer in the LCP
// service. The flag set here later makes NCP_Configure_Req_Check answer with a Reject instead of
// an Ack.
VOID RejectOption(RequestWalk *walk, const UINT8 *option, UINT8 length) {
  LCP_SERVICE *lcp = walk->Lcp;
  if (lcp->RejectLength + length > PPP_OPTION_BUFFER_SIZE) return;
  memcpy(lcp->RejectBuffer + lcp->RejectLength, option, length);
  lcp->RejectLength = static_cast<UINT16>(lcp->RejectLength + length);
  walk->Ipcp->Flags |= PPP_FLAG_REJECT;
}

// The peer's own request names its address and may ask for DNS servers:
// none of it is taken as the client's own configuration.
EFI_STATUS VisitRequestOption(VOID *context, UINT8 type, UINT8 length, const UINT8 *option) {
  RequestWalk *walk = static_cast<RequestWalk *>(context);
  if (length != 6 ||
      (type != IPCP_OPTION_IP_ADDRESS && type != IPCP_OPTION_PRIMARY_DNS && type != IPCP_OPTION_SECONDARY_DNS)) {
    RejectOption(walk, option, length);
    // A refused option is still EFI_SUCCESS: NCP_Configure_Req_Check takes an error from the walk
    // as a malformed packet and drops the request without an answer.
    return EFI_SUCCESS;
  }
  const UINT8 *address = option + 2;
  if (type == IPCP_OPTION_IP_ADDRESS) {
    NetDebugPrint("PPPoE NCP_IP_ADDRESS IP = %d.%d.%d.%d\n", address[0], address[1], address[2], address[3]);
    if (IsZero(address))
      ++walk->Lcp->DiscardedCount;
    else
      memcpy(walk->Ipcp->PeerAddress.Addr, address, 4);
    return EFI_SUCCESS;
  }
  NetDebugPrint(type == IPCP_OPTION_PRIMARY_DNS ? "PPPoE NCP_PRIMARY_DNS_ADDRESS IP = %d.%d.%d.%d\n"
                                                : "PPPoE NCP_SECONDARY_DNS_ADDRESS IP = %d.%d.%d.%d\n",
                address[0], address[1], address[2], address[3]);
  // A zero address asks this side to supply a DNS server, which it does not do, so the option is
  // rejected. A nonzero one is only logged and may be acknowledged.
  if (IsZero(address)) RejectOption(walk, option, length);
  return EFI_SUCCESS;
}

// A Nak's suggestions are what the peer assigns: address and DNS servers.
EFI_STATUS VisitNakOption(VOID *context, UINT8 type, UINT8 length, const UINT8 *option) {
  IPCP_SERVICE *ipcp = static_cast<IPCP_SERVICE *>(context);
  // An option of another length is passed over before four address bytes are read from it, and the
  // remaining options still count.
  if (length != 6) return EFI_SUCCESS;
  if (type == IPCP_OPTION_IP_ADDRESS)
    memcpy(ipcp->OwnAddress.Addr, option + 2, 4);
  else if (type == IPCP_OPTION_PRIMARY_DNS)
    memcpy(ipcp->PrimaryDns.Addr, option + 2, 4);
  else if (type == IPCP_OPTION_SECONDARY_DNS)
    memcpy(ipcp->SecondaryDns.Addr, option + 2, 4);
  return EFI_SUCCESS;
}

// Collects the outcome of a walk over a Reject: DNS refusals act on the service at once, while a
// refused address is only noted for NCP_IP_Configure_Reject_Check to judge.
struct RejectWalk {
  IPCP_SERVICE *Ipcp;
  BOOLEAN AddressRefused;
};

// A cleared switch makes BuildOptions leave that server out. With both DNS options refused, the
// next request holds the address alone, 6 option bytes.
EFI_STATUS VisitRejectOption(VOID *context, UINT8 type, UINT8 length, const UINT8 *) {
  RejectWalk *walk = static_cast<RejectWalk *>(context);
  NetDebugPrint("[NCP_IP_Configure_Reject_Check] Type = %x Length = %x\n", type, length);
  if (type == IPCP_OPTION_IP_ADDRESS)
    walk->AddressRefused = TRUE;
  else if (type == IPCP_OPTION_PRIMARY_DNS)
    walk->Ipcp->PrimaryDnsSwitch = 0;
  else if (type == IPCP_OPTION_SECONDARY_DNS)
    walk->Ipcp->SecondaryDnsSwitch = 0;
  return EFI_SUCCESS;
}

VOID IpcpUp(PPP_ENGINE *engine) {
  NetDebugPrint("IPCP Current State = OPENED\n");
  engine->Phase = PPP_PHASE_IPCP;
}

VOID IpcpFinished(PPP_ENGINE *engine) {
  PPPOE_SERVICE *service = engine->Service;
  // The first recorded reason stays, so an earlier failure is not hidden by the end of IPCP that
  // may follow from it.
  if (service->FailureReason == PPPOE_FAILURE_NONE) service->FailureReason = PPPOE_FAILURE_IPCP;
}

}  // namespace

// Filled by position. The Request, Nak and Reject checks share one signature, as do IpcpUp and
// IpcpFinished, so the compiler would not notice two of them swapped.
const PPP_CP_OPS gIpcpOps = {PPP_PROTOCOL_IPCP,        "IPCP",      IpcpFsm,
                             BuildOptions,             NCP_Configure_Req_Check,
                             NCP_Configure_Nak_Check,  NCP_IP_Configure_Reject_Check,
                             IpcpUp,                   nullptr,     IpcpFinished};

// The service argument is ignored; IpcpFsm and BuildOptions find the service through the engine.
EFI_STATUS NCP_IP_Send_Config_Req(PPP_ENGINE *engine, IPCP_SERVICE *) {
  return PppFsmSendConfigRequest(engine, &gIpcpOps);
}

EFI_STATUS NCP_Configure_Req_Check(PPP_ENGINE *engine, const UINT8 *options, UINT16 length) {
  NetDebugPrint("NCP_Configure_Req_Check\n");
  LCP_SERVICE *lcp = PppLcp(engine);
  IPCP_SERVICE *ipcp = PppIpcp(engine);
  // The flag and the buffer lengths outlive a call, and the buffers belong to the LCP service, so
  // leftovers would otherwise be taken for part of this request's answer.
  ipcp->Flags = 0;
  lcp->NakLength = 0;
  lcp->RejectLength = 0;
  RequestWalk walk = {engine, lcp, ipcp};
  EFI_STATUS status = PppWalkOptions(options, length, VisitRequestOption, &walk);
  if (EFI_ERROR(status)) {
    NetDebugPrint("IPCP: malformed Configure-Request options, discarded\n");
    ipcp->Flags = 0;
    // Options collected before the malformed one must not show up in a later Reject.
    lcp->RejectLength = 0;
    return status;
  }
  if ((ipcp->Flags & PPP_FLAG_REJECT) != 0) {
    LCP_Send_Reject(engine);
    // Emptied only after sending, because LCP_Send_Reject is given just the engine and the options
    // wait in the LCP service.
    lcp->RejectLength = 0;
    ipcp->Flags = 0;
    return EFI_UNSUPPORTED;
  }
  LCP_Send_Ack(engine);
  return EFI_SUCCESS;
}

EFI_STATUS NCP_Configure_Nak_Check(PPP_ENGINE *engine, const UINT8 *options, UINT16 length) {
  IPCP_SERVICE *ipcp = PppIpcp(engine);
  ipcp->Flags = 0;
  return PppWalkOptions(options, length, VisitNakOption, ipcp);
}

// A refused address leaves the client without one: IPCP cannot go on.
EFI_STATUS NCP_IP_Configure_Reject_Check(PPP_ENGINE *engine, const UINT8 *options, UINT16 length) {
  NetDebugPrint("NCP_IP_Configure_Reject_Check\n");
  NetDebugPrint("[NCP_IP_Configure_Reject_Check] ALLTypeLength = %x\n", length);
  RejectWalk walk = {PppIpcp(engine), FALSE};
  EFI_STATUS status = PppWalkOptions(options, length, VisitRejectOption, &walk);
  // Refused DNS servers alone leave EFI_SUCCESS, so negotiation can go on without them. An error
  // from the walk itself is kept as it is.
  if (!EFI_ERROR(status) && walk.AddressRefused) status = EFI_UNSUPPORTED;
  NetDebugPrint("[NCP_IP_Configure_Reject_Check] Status = %x\n", status);
  return status;
}

// IPCP packets count only in the network phase, once LCP is open and the
// automaton has been started.
EFI_STATUS PPP_NCP_IP_Interpret(PPP_ENGINE *engine, UINT8 *frame, UINTN length) {
  NetDebugPrint("PPP NCP IP Interpret\n");
  LCP_SERVICE *lcp = PppLcp(engine);
  IPCP_SERVICE *ipcp = PppIpcp(engine);
  UINT16 packetLength = 0;
  const UINT8 *packet = PppPacketOf(frame, length, &packetLength, "IPCP");
  if (packet == nullptr) return EFI_SUCCESS;
  // The `<` relies on the numeric order of the states: those of an automaton not yet started must
  // stay below PPP_STATE_CLOSED.
  if (lcp->Fsm.CurrentState != PPP_STATE_OPENED || ipcp->Fsm.CurrentState < PPP_STATE_CLOSED) {
    ++lcp->DiscardedCount;
    return EFI_SUCCESS;
  }
  PppSetReceived(engine, packet, packetLength);
  // packet[0] is the code, and the options or data begin after the 4 header bytes. The subtraction
  // needs a packet of at least 4 bytes, or the 16-bit result would wrap.
  if (!PppFsmInput(engine, &gIpcpOps, packet[0], packet + 4, static_cast<UINT16>(packetLength - 4))) {
    // A code the automaton does not handle gets a Code-Reject, except an Echo-Reply while
    // stopping, which is only counted.
    if (packet[0] == PPP_ECHO_REPLY && ipcp->Fsm.CurrentState == PPP_STATE_STOPPING)
      ++lcp->DiscardedCount;
    else
      LCP_Send_Code_Reject(engine);
  }
  // Cleared once handling is over, so later code does not take this packet for the current one.
  lcp->ReceivedPacket = nullptr;
  return EFI_SUCCESS;
}
