// The control packets LCP and IPCP send: one builder over the session
// frame, the answers to the packet being handled, and the option walk.
#include <cstring>

#include "net_bytes.h"
#include "net_debug.h"
#include "ppp_engine.h"
#include "pppoe_service.h"

namespace {

// The longest PPP packet a session frame carries (the protocol field takes
// two bytes of the 1,494 a PPPoE payload may hold).
constexpr UINT16 kMaxPacket = 1492;

// Data of the packet being handled, after its 4-byte header.
const UINT8 *ReceivedData(const LCP_SERVICE *lcp) { return lcp->ReceivedPacket + 4; }
// Bytes after the 4-byte header: a ReceivedLength of 10 gives 6, one of exactly 4 gives 0. The
// guard matters because a value below 4 would wrap to a huge UINT16 and make the answers read far
// past the packet.
UINT16 ReceivedDataLength(const LCP_SERVICE *lcp) {
  return lcp->ReceivedLength >= 4 ? static_cast<UINT16>(lcp->ReceivedLength - 4) : 0;
}

}  // namespace

// Allocates a session frame, writes the 4-byte PPP header and the data into it, and gives it to
// PPPOE_Send_Frame, which frees it on success and on failure. The caller keeps ownership of data,
// which is copied here.
EFI_STATUS PppSendControlPacket(PPP_ENGINE *engine, UINT16 protocol, UINT8 code, UINT8 identifier,
                                const UINT8 *data, UINT16 dataLength) {
  // Longer data is cut, not refused: 1,492 bytes become 1,488, so that with the header the packet
  // is 1,492 again. The length field below is computed from the cut value and agrees with what is
  // sent.
  if (dataLength > kMaxPacket - 4) dataLength = kMaxPacket - 4;
  UINT16 length = static_cast<UINT16>(dataLength + 4);
  LCP_SERVICE *lcp = PppLcp(engine);
  // A null LCP service is tolerated here, since the frame builder ignores its second argument.
  // Addresses and session id come from the engine's peer.
  UINT8 *frame = PPPOE_Build_Session_Frame(engine, lcp != nullptr ? &lcp->Local : nullptr, length, protocol);
  if (frame == nullptr) {
    NetDebugPrint("EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *packet = frame + PPPOE_OFFSET_PPP_PACKET;
  packet[0] = code;
  packet[1] = identifier;
  NetWrite16(packet + 2, length);
  // With a length but no data, the bytes stay zero, as the frame comes from zeroed pool.
  if (dataLength != 0 && data != nullptr) memcpy(packet + 4, data, dataLength);
  return PPPOE_Send_Frame(engine->Service, frame);
}

// Echoes the received options unchanged with the received identifier, which is how the peer pairs
// the answer with its request. PppSetReceived must have run first. Using ReceivedProtocol lets the
// same function answer for LCP and IPCP.
EFI_STATUS LCP_Send_Ack(PPP_ENGINE *engine) {
  LCP_SERVICE *lcp = PppLcp(engine);
  NetDebugPrint("LCP Send ACK Message\n");
  return PppSendControlPacket(engine, lcp->ReceivedProtocol, PPP_CONFIGURE_ACK, lcp->ReceiveIdentifier,
                              ReceivedData(lcp), ReceivedDataLength(lcp));
}

// NakBuffer and NakLength must already hold the options with the values wanted instead; this
// function sends them as they stand.
EFI_STATUS LCP_Send_Nak(PPP_ENGINE *engine) {
  LCP_SERVICE *lcp = PppLcp(engine);
  NetDebugPrint("LCP Send NACK Message\n");
  return PppSendControlPacket(engine, lcp->ReceivedProtocol, PPP_CONFIGURE_NAK, lcp->ReceiveIdentifier,
                              lcp->NakBuffer, lcp->NakLength);
}

EFI_STATUS LCP_Send_Reject(PPP_ENGINE *engine) {
  LCP_SERVICE *lcp = PppLcp(engine);
  NetDebugPrint("LCP Send Reject Message\n");
  return PppSendControlPacket(engine, lcp->ReceivedProtocol, PPP_CONFIGURE_REJECT, lcp->ReceiveIdentifier,
                              lcp->RejectBuffer, lcp->RejectLength);
}

// Starts an exchange instead of answering one, so protocol and identifier come from the caller and
// the received-packet fields are not touched. The packet is the bare header, with a length field
// of 4.
EFI_STATUS LCP_Send_Terminate_Req(PPP_ENGINE *engine, UINT16 protocol, UINT8 identifier) {
  NetDebugPrint("%a Send Terminate Request\n", protocol == PPP_PROTOCOL_LCP ? "LCP" : "IPCP");
  return PppSendControlPacket(engine, protocol, PPP_TERMINATE_REQUEST, identifier, nullptr, 0);
}

EFI_STATUS LCP_Send_Terminate_Ack(PPP_ENGINE *engine) {
  LCP_SERVICE *lcp = PppLcp(engine);
  return PppSendControlPacket(engine, lcp->ReceivedProtocol, PPP_TERMINATE_ACK, lcp->ReceiveIdentifier,
                              ReceivedData(lcp), ReceivedDataLength(lcp));
}

// A Code-Reject carries the whole rejected packet (cut to fit) and, as
// every packet that is not an answer, a new identifier.
EFI_STATUS LCP_Send_Code_Reject(PPP_ENGINE *engine) {
  LCP_SERVICE *lcp = PppLcp(engine);
  NetDebugPrint("Send Code Reject of code %d\n", lcp->ReceivedPacket[0]);
  return PppSendControlPacket(engine, lcp->ReceivedProtocol, PPP_CODE_REJECT, PppNextIdentifier(engine),
                              lcp->ReceivedPacket, lcp->ReceivedLength);
}

// Finds the PPP packet in a session frame and checks its own length field against the bytes
// present. With 20 bytes available and a field of 12, the packet is accepted as 12 bytes and the
// rest counts as padding; a field of 24 or of 3 gives null. The result points into the frame and
// is not a copy.
const UINT8 *PppPacketOf(const UINT8 *frame, UINTN length, UINT16 *packetLength, const CHAR8 *what) {
  UINTN available = length > PPPOE_OFFSET_PPP_PACKET ? length - PPPOE_OFFSET_PPP_PACKET : 0;
  const UINT8 *packet = frame + PPPOE_OFFSET_PPP_PACKET;
  *packetLength = available >= 4 ? NetRead16(packet + 2) : 0;
  if (available >= 4 && *packetLength >= 4 && *packetLength <= available) return packet;
  NetDebugPrint("%a packet length %d does not fit the %d bytes received, discarded\n", what, *packetLength, available);
  return nullptr;
}

// Records the packet that the LCP_Send functions answer. Pass a packet accepted by PppPacketOf,
// since the header is read unchecked. Just the pointer is stored, and Receive_PPPOE_Frame frees
// the frame after dispatch, so answers have to be sent while the packet is still being handled.
VOID PppSetReceived(PPP_ENGINE *engine, const UINT8 *packet, UINT16 packetLength) {
  LCP_SERVICE *lcp = PppLcp(engine);
  lcp->ReceiveIdentifier = packet[1];
  lcp->ReceivedProtocol = engine->LastProtocol;
  lcp->ReceivedLength = packetLength;
  lcp->ReceivedPacket = packet;
}

// Calls visit for each type-length-value option in order and stops at the first error. Options
// ahead of a malformed one have already been visited by then: for 01 04 05 DC 03 the first option
// is visited, then the lone fifth byte gives EFI_INVALID_PARAMETER. An empty list succeeds without
// a visit.
EFI_STATUS PppWalkOptions(const UINT8 *options, UINT16 length,
                          EFI_STATUS (*visit)(VOID *context, UINT8 type, UINT8 optionLength, const UINT8 *option),
                          VOID *context) {
  UINT16 at = 0;
  while (at < length) {
    if (length - at < 2) return EFI_INVALID_PARAMETER;
    UINT8 optionLength = options[at + 1];
    // The length byte counts the type and length bytes too, so 2 is the smallest valid value; a 0
    // would leave the walk on the same option forever. The upper bound keeps visit inside the list
    // and at from passing length.
    if (optionLength < 2 || optionLength > length - at) return EFI_INVALID_PARAMETER;
    EFI_STATUS status = visit(context, options[at], optionLength, options + at);
    if (EFI_ERROR(status)) return status;
    at = static_cast<UINT16>(at + optionLength);
  }
  return EFI_SUCCESS;
}
