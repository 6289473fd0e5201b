// PAP (RFC 1334), client side: the Authenticate-Request with its restart
// timer, and the peer's Ack or Nak.
#include <cstring>

#include "auth.h"
#include "net_bytes.h"
#include "net_debug.h"
#include "pppoe_service.h"

// The request carries the password in the clear; it is sent only when the
// peer asked for PAP and the configuration allows it (checked when the
// peer's LCP request was acknowledged), and its bytes are never logged.
EFI_STATUS PAP_Send_Authenticate(PPP_ENGINE *engine, PAP_SERVICE *pap) {
  NetDebugPrint("PAP Send Authentication\n");
  UINT16 length = static_cast<UINT16>(pap->PeerIdLength + pap->PasswordLength + 6);
  pap->RequestLength = length;
  LCP_SERVICE *lcp = PppLcp(engine);
  UINT8 *frame = PPPOE_Build_Session_Frame(engine, &lcp->Local, length, pap->Protocol);
  if (frame == nullptr) {
    NetDebugPrint("EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *packet = frame + PPPOE_OFFSET_PPP_PACKET;
  pap->RequestId = PppNextIdentifier(engine);
  packet[0] = PAP_AUTHENTICATE_REQUEST;
  packet[1] = pap->RequestId;
  NetWrite16(packet + 2, length);
  packet[4] = pap->PeerIdLength;
  memcpy(packet + 5, pap->PeerId, pap->PeerIdLength);
  packet[5 + pap->PeerIdLength] = pap->PasswordLength;
  memcpy(packet + 6 + pap->PeerIdLength, pap->Password, pap->PasswordLength);
  pap->PapState = PAP_STATE_REQUEST_SENT;
  pap->RestartTicks = PPP_RESTART_TICKS;
  return PPPOE_Send_Frame(engine->Service, frame);
}

// Ack and Nak count only for the request in flight (same identifier).
EFI_STATUS PPP_PAP_Interpret(PPP_ENGINE *engine, UINT8 *frame, UINTN length) {
  NetDebugPrint("PPP_PAP_Interpret\n");
  PAP_SERVICE *pap = PppPap(engine);
  UINT16 packetLength = 0;
  const UINT8 *packet = PppPacketOf(frame, length, &packetLength, "PAP");
  if (packet == nullptr) return EFI_SUCCESS;
  UINT8 code = packet[0];
  if (code != PAP_AUTHENTICATE_ACK && code != PAP_AUTHENTICATE_NAK) return EFI_SUCCESS;
  if (pap->PapState != PAP_STATE_REQUEST_SENT || packet[1] != pap->RequestId) {
    NetDebugPrint("PAP reply id %d does not answer request id %d, discarded\n", packet[1], pap->RequestId);
    return EFI_SUCCESS;
  }
  pap->RestartTicks = 0;
  if (code == PAP_AUTHENTICATE_ACK) {
    NetDebugPrint("Authentication Success\n");
    pap->PapState = PAP_STATE_ACKED;
    PppNetworkPhase(engine);
    NetDebugPrint("IPCP CurrentState set to REQ_SENT\n");
  } else {
    NetDebugPrint("PAP: the peer refuses the login\n");
    pap->PapState = PAP_STATE_REFUSED;
  }
  return EFI_SUCCESS;
}

// RFC 1334: the request is sent again, with a new identifier, until the
// peer answers or the tries run out.
VOID PapTimerTick(PPP_ENGINE *engine) {
  PAP_SERVICE *pap = PppPap(engine);
  if (pap->PapState != PAP_STATE_REQUEST_SENT || pap->RestartTicks == 0 || --pap->RestartTicks != 0) return;
  if (++pap->RestartCount >= PPP_MAX_CONFIGURE) {
    NetDebugPrint("PAP: no answer from the peer, retries exhausted\n");
    pap->TimedOut = TRUE;
    pap->PapState = PAP_STATE_REFUSED;
    return;
  }
  PAP_Send_Authenticate(engine, pap);
}

VOID PapRejected(PPP_ENGINE *engine) {
  PAP_SERVICE *pap = PppPap(engine);
  if (pap->PapState == PAP_STATE_REQUEST_SENT) pap->PapState = PAP_STATE_REFUSED;
}
