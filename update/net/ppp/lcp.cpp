// LCP: the own Configure-Request, the checks of the peer's Configure-
// Request, Nak and Reject, the layer actions, and the codes only LCP has
// (Protocol-Reject, Echo, Discard).
#include <cstring>

#include "auth.h"
#include "ipcp.h"
#include "net_bytes.h"
#include "net_debug.h"
#include "net_random.h"
#include "ppp_engine.h"
#include "pppoe_service.h"

namespace {

// The authentication a Nak offers instead of one the client cannot or may
// not answer: CHAP with MD5, which never sends the password itself.
constexpr UINT8 kChapMd5Option[] = {LCP_OPTION_AUTH_PROTOCOL, 5, 0xC2, 0x23, CHAP_ALGORITHM_MD5};

BOOLEAN AppendOption(UINT8 *buffer, UINT16 *length, const UINT8 *option, UINT16 optionLength) {
  if (*length + optionLength > PPP_OPTION_BUFFER_SIZE) return FALSE;
  memcpy(buffer + *length, option, optionLength);
  *length = static_cast<UINT16>(*length + optionLength);
  return TRUE;
}

// State of one walk over the peer's Configure-Request.
struct RequestCheck {
  PPP_ENGINE *Engine;
  LCP_SERVICE *Lcp;
  UINT8 Refused[PPP_OPTION_BUFFER_SIZE];  // the original options that got a Nak
  UINT16 RefusedLength;
  BOOLEAN AuthNakked;
};

VOID Reject(RequestCheck *check, const UINT8 *option, UINT8 length) {
  if (AppendOption(check->Lcp->RejectBuffer, &check->Lcp->RejectLength, option, length))
    check->Lcp->Flags |= PPP_FLAG_REJECT;
}

VOID Nak(RequestCheck *check, const UINT8 *original, UINT8 originalLength, const UINT8 *suggestion,
         UINT8 suggestionLength) {
  if (AppendOption(check->Lcp->NakBuffer, &check->Lcp->NakLength, suggestion, suggestionLength) &&
      AppendOption(check->Refused, &check->RefusedLength, original, originalLength))
    check->Lcp->Flags |= PPP_FLAG_NAK;
}

VOID CheckAuthProtocol(RequestCheck *check, UINT8 length, const UINT8 *option) {
  UINT16 protocol = NetRead16(option + 2);
  PPPOE_CONFIG_DATA *config = check->Engine->Service->Config;
  if (protocol == PPP_PROTOCOL_CHAP && length == 5 && option[4] == CHAP_ALGORITHM_MD5) {
    NetDebugPrint("PPP_CHAP_PROTOCOL\n");
    check->Engine->AuthType = PPP_AUTH_CHAP;
    return;
  }
  if (protocol == PPP_PROTOCOL_PAP && length == 4 && config != nullptr && config->AllowPap == 1) {
    NetDebugPrint("PPP_PAP_PROTOCOL\n");
    check->Engine->AuthType = PPP_AUTH_PAP;
    return;
  }
  if (protocol == PPP_PROTOCOL_PAP)
    NetDebugPrint("PAP is not allowed by the configuration: CHAP with MD5 offered instead\n");
  else
    NetDebugPrint("Authentication protocol %x (length %d) not supported: CHAP with MD5 offered\n", protocol, length);
  if (!check->AuthNakked) Nak(check, option, length, kChapMd5Option, sizeof(kChapMd5Option));
  check->AuthNakked = TRUE;
}

VOID CheckMagicNumber(RequestCheck *check, const UINT8 *option) {
  LCP_SERVICE *lcp = check->Lcp;
  UINT32 magic = NetRead32(option + 2);
  if (magic != 0 && magic != lcp->Local.MagicNumber) return;
  // Zero is never valid; our own number may mean the line is looped back.
  if (magic != 0) {
    ++lcp->LoopbackCount;
    NetDebugPrint("LCP: the peer's magic number is our own (%x): looped back?\n", magic);
  }
  UINT8 suggestion[6] = {LCP_OPTION_MAGIC_NUMBER, 6};
  lcp->LastNakMagic = LcpDrawMagicNumber(lcp->Local.MagicNumber);
  NetWrite32(suggestion + 2, lcp->LastNakMagic);
  Nak(check, option, 6, suggestion, sizeof(suggestion));
}

EFI_STATUS VisitRequestOption(VOID *context, UINT8 type, UINT8 length, const UINT8 *option) {
  RequestCheck *check = static_cast<RequestCheck *>(context);
  switch (type) {
    case LCP_OPTION_MRU:
      if (length != 4) break;
      check->Lcp->PeerMru = NetRead16(option + 2);
      return EFI_SUCCESS;
    case LCP_OPTION_ACCM:
      if (length != 6) break;
      return EFI_SUCCESS;
    case LCP_OPTION_PFC:
    case LCP_OPTION_ACFC:
      if (length != 2) break;
      return EFI_SUCCESS;
    case LCP_OPTION_FCS_ALTERNATIVES:
      if (length != 3) break;
      return EFI_SUCCESS;
    case LCP_OPTION_AUTH_PROTOCOL:
      if (length < 4) break;
      CheckAuthProtocol(check, length, option);
      return EFI_SUCCESS;
    case LCP_OPTION_MAGIC_NUMBER:
      if (length != 6) break;
      CheckMagicNumber(check, option);
      return EFI_SUCCESS;
    default:
      break;
  }
  Reject(check, option, length);
  return EFI_SUCCESS;
}

// The peer's Nak of the own request: only the magic number is taken (a new
// one is drawn); the other suggestions change nothing.
EFI_STATUS VisitNakOption(VOID *context, UINT8 type, UINT8 length, const UINT8 *option) {
  LCP_SERVICE *lcp = static_cast<LCP_SERVICE *>(context);
  if (type == LCP_OPTION_MAGIC_NUMBER && length == 6 && lcp->Local.MagicNumber != 0) {
    UINT32 suggested = NetRead32(option + 2);
    UINT32 fresh = LcpDrawMagicNumber(lcp->Local.MagicNumber);
    if (fresh == suggested) fresh = LcpDrawMagicNumber(suggested);
    NetDebugPrint("LCP: magic number %x refused, %x next\n", lcp->Local.MagicNumber, fresh);
    lcp->Local.MagicNumber = fresh;
  }
  return EFI_SUCCESS;
}

// A Reject names options the own request carried; they are not asked for
// again, so the next request can be acknowledged.
EFI_STATUS VisitRejectOption(VOID *context, UINT8 type, UINT8, const UINT8 *) {
  LCP_SERVICE *lcp = static_cast<LCP_SERVICE *>(context);
  if (type == LCP_OPTION_MRU) {
    NetDebugPrint("LCP: MRU rejected, not asked for again\n");
    lcp->Local.MruSwitch = 0;
  } else if (type == LCP_OPTION_MAGIC_NUMBER) {
    NetDebugPrint("LCP: magic number rejected, not asked for again\n");
    lcp->Local.MagicNumber = 0;
  }
  return EFI_SUCCESS;
}

UINT16 BuildOptions(PPP_ENGINE *engine, UINT8 *options, UINT16 room) {
  LCP_SERVICE *lcp = PppLcp(engine);
  UINT16 length = 0;
  if (lcp->Local.MruSwitch != 0 && room >= length + 4) {
    options[length] = LCP_OPTION_MRU;
    options[length + 1] = 4;
    NetWrite16(options + length + 2, lcp->Mru);
    length = static_cast<UINT16>(length + 4);
  }
  if (lcp->Local.MagicNumber != 0 && room >= length + 6) {
    options[length] = LCP_OPTION_MAGIC_NUMBER;
    options[length + 1] = 6;
    NetWrite32(options + length + 2, lcp->Local.MagicNumber);
    length = static_cast<UINT16>(length + 6);
  }
  lcp->CurrentRequestLength = static_cast<UINT16>(length + 4);
  return length;
}

PPP_FSM *LcpFsm(PPP_ENGINE *engine) { return &PppLcp(engine)->Fsm; }

VOID LcpUp(PPP_ENGINE *engine) {
  NetDebugPrint("Set LCPCurrentState to OPEND\n");
  PppAuthenticationPhase(engine);
}

VOID LcpDown(PPP_ENGINE *engine) {
  PppFsmDown(engine, &gIpcpOps);
  engine->Phase = PPP_PHASE_LCP;
}

VOID LcpFinished(PPP_ENGINE *engine) {
  PPPOE_SERVICE *service = engine->Service;
  if (service->FailureReason == PPPOE_FAILURE_NONE) service->FailureReason = PPPOE_FAILURE_LCP;
}

// Echo-Request: answered only in Opened, and not when it carries our own
// magic number (a looped-back line).
VOID ReceiveEchoRequest(PPP_ENGINE *engine, LCP_SERVICE *lcp, const UINT8 *data, UINT16 length) {
  if (lcp->Fsm.CurrentState != PPP_STATE_OPENED || length < 4) {
    ++lcp->DiscardedCount;
    return;
  }
  if (lcp->Local.MagicNumber != 0 && NetRead32(data) == lcp->Local.MagicNumber) {
    NetDebugPrint("LCP: Echo-Request with our own magic number, discarded\n");
    ++lcp->DiscardedCount;
    return;
  }
  LCP_Send_Echo_Reply(engine);
}

// Protocol-Reject of a protocol the client runs ends that protocol.
VOID ReceiveProtocolReject(PPP_ENGINE *engine, LCP_SERVICE *lcp, const UINT8 *data, UINT16 length) {
  if (lcp->Fsm.CurrentState != PPP_STATE_OPENED || length < 2) return;
  UINT16 protocol = NetRead16(data);
  NetDebugPrint("LCP: the peer rejects protocol %x\n", protocol);
  if (protocol == PPP_PROTOCOL_IPCP) {
    PppFsmRejected(engine, &gIpcpOps);
  } else if (protocol == PPP_PROTOCOL_PAP) {
    PapRejected(engine);
  } else if (protocol == PPP_PROTOCOL_CHAP) {
    ChapRejected(engine);
  } else if (protocol == PPP_PROTOCOL_LCP) {
    PppFsmRejected(engine, &gLcpOps);
  }
}

}  // namespace

const PPP_CP_OPS gLcpOps = {PPP_PROTOCOL_LCP,          "LCP",       LcpFsm,
                            BuildOptions,              LCP_Configure_Req_Check,
                            LCP_Configure_Nak_Check,   LCP_Configure_Reject_Check,
                            LcpUp,                     LcpDown,     LcpFinished};

UINT32 LcpDrawMagicNumber(UINT32 avoid) {
  UINT32 magic = GetRtcRandom32();
  // The clock may not have moved since the last draw: step on from it.
  for (UINT32 step = 0; magic == 0 || magic == avoid; ++step)
    magic = (magic ^ (avoid * 2654435761u)) + 0x9E3779B9u + step;
  return magic;
}

EFI_STATUS LCP_Send_Config_Req(PPP_ENGINE *engine) {
  NetDebugPrint("LCP Send Config Req\n");
  return PppFsmSendConfigRequest(engine, &gLcpOps);
}

// Reject takes precedence over Nak (RFC 1661): a request with options of
// both kinds gets the Reject first. After Max-Failure Naks in a row the
// options that would be Nakked are rejected instead.
EFI_STATUS LCP_Configure_Req_Check(PPP_ENGINE *engine, const UINT8 *options, UINT16 length) {
  NetDebugPrint("LCP_Configure_Req_Check\n");
  LCP_SERVICE *lcp = PppLcp(engine);
  lcp->Flags = 0;
  lcp->NakLength = 0;
  lcp->RejectLength = 0;
  engine->AuthType = PPP_AUTH_NONE;
  static RequestCheck check;  // a whole packet of options: kept off the stack
  check.Engine = engine;
  check.Lcp = lcp;
  check.RefusedLength = 0;
  check.AuthNakked = FALSE;
  EFI_STATUS status = PppWalkOptions(options, length, VisitRequestOption, &check);
  if (EFI_ERROR(status)) {
    NetDebugPrint("LCP: malformed Configure-Request options, discarded\n");
    lcp->Flags = 0;
    lcp->NakLength = lcp->RejectLength = 0;
    return status;
  }
  if ((lcp->Flags & PPP_FLAG_REJECT) == 0 && (lcp->Flags & PPP_FLAG_NAK) != 0 &&
      lcp->Fsm.NakSentCount >= PPP_MAX_FAILURE) {
    memcpy(lcp->RejectBuffer, check.Refused, check.RefusedLength);
    lcp->RejectLength = check.RefusedLength;
    lcp->Flags |= PPP_FLAG_REJECT;
  }
  if ((lcp->Flags & PPP_FLAG_REJECT) != 0) {
    LCP_Send_Reject(engine);
  } else if ((lcp->Flags & PPP_FLAG_NAK) != 0) {
    ++lcp->Fsm.NakSentCount;
    LCP_Send_Nak(engine);
  } else {
    lcp->Fsm.NakSentCount = 0;
    LCP_Send_Ack(engine);
    lcp->Flags = 0;
    return EFI_SUCCESS;
  }
  lcp->Flags = 0;
  lcp->NakLength = lcp->RejectLength = 0;
  return EFI_UNSUPPORTED;
}

EFI_STATUS LCP_Configure_Nak_Check(PPP_ENGINE *engine, const UINT8 *options, UINT16 length) {
  LCP_SERVICE *lcp = PppLcp(engine);
  lcp->Flags = 0;
  return PppWalkOptions(options, length, VisitNakOption, lcp);
}

EFI_STATUS LCP_Configure_Reject_Check(PPP_ENGINE *engine, const UINT8 *options, UINT16 length) {
  LCP_SERVICE *lcp = PppLcp(engine);
  lcp->Flags = 0;
  return PppWalkOptions(options, length, VisitRejectOption, lcp);
}

// The reply carries the received data with the magic number we negotiated
// in its first four bytes (zero when none was negotiated).
EFI_STATUS LCP_Send_Echo_Reply(PPP_ENGINE *engine) {
  LCP_SERVICE *lcp = PppLcp(engine);
  NetDebugPrint("LCP Send Echo Reply\n");
  if (lcp->ReceivedLength < 8) return EFI_INVALID_PARAMETER;
  UINT16 dataLength = static_cast<UINT16>(lcp->ReceivedLength - 4);
  static UINT8 data[PPP_OPTION_BUFFER_SIZE];
  if (dataLength > sizeof(data)) dataLength = sizeof(data);
  memcpy(data, lcp->ReceivedPacket + 4, dataLength);
  NetWrite32(data, lcp->Local.MagicNumber);
  return PppSendControlPacket(engine, PPP_PROTOCOL_LCP, PPP_ECHO_REPLY, lcp->ReceiveIdentifier, data, dataLength);
}

// Protocol-Reject (only in Opened): a new identifier, the rejected protocol
// and as much of its packet as the peer's MRU takes.
EFI_STATUS LCP_Send_Protocol_Reject(PPP_ENGINE *engine, const UINT8 *frame, UINTN length) {
  LCP_SERVICE *lcp = PppLcp(engine);
  if (lcp->Fsm.CurrentState != PPP_STATE_OPENED || length < PPPOE_OFFSET_PPP_PACKET) return EFI_NOT_READY;
  UINT16 room = lcp->PeerMru != 0 ? lcp->PeerMru : PPP_DEFAULT_MRU;
  if (room > PPP_DEFAULT_MRU) room = PPP_DEFAULT_MRU;
  UINTN rejected = length - PPPOE_OFFSET_PAYLOAD;  // protocol field and information
  if (rejected > static_cast<UINTN>(room - 4)) rejected = room - 4;
  NetDebugPrint("LCP Send Protocol Reject of %x\n", NetRead16(frame + PPPOE_OFFSET_PAYLOAD));
  return PppSendControlPacket(engine, PPP_PROTOCOL_LCP, PPP_PROTOCOL_REJECT, PppNextIdentifier(engine),
                              frame + PPPOE_OFFSET_PAYLOAD, static_cast<UINT16>(rejected));
}

EFI_STATUS PPP_LCP_Interpret(PPP_ENGINE *engine, UINT8 *frame, UINTN length) {
  LCP_SERVICE *lcp = PppLcp(engine);
  UINT16 packetLength = 0;
  const UINT8 *packet = PppPacketOf(frame, length, &packetLength, "LCP");
  if (packet == nullptr) {
    ++lcp->DiscardedCount;
    return EFI_SUCCESS;
  }
  PppSetReceived(engine, packet, packetLength);
  NetDebugPrint("LCPCurrentState = %x\n", lcp->Fsm.CurrentState);
  NetDebugPrint("PPP_LCP_Interpret\n");
  UINT8 code = packet[0];
  const UINT8 *data = packet + 4;
  UINT16 dataLength = static_cast<UINT16>(packetLength - 4);
  if (lcp->Fsm.CurrentState < PPP_STATE_CLOSED) {
    lcp->ReceivedPacket = nullptr;
    return EFI_SUCCESS;
  }
  if (PppFsmInput(engine, &gLcpOps, code, data, dataLength)) {
    lcp->ReceivedPacket = nullptr;
    return EFI_SUCCESS;
  }
  switch (code) {
    case PPP_PROTOCOL_REJECT:
      ReceiveProtocolReject(engine, lcp, data, dataLength);
      break;
    case PPP_ECHO_REQUEST:
      ReceiveEchoRequest(engine, lcp, data, dataLength);
      break;
    case PPP_ECHO_REPLY:
    case PPP_DISCARD_REQUEST:
      ++lcp->DiscardedCount;
      break;
    default:
      LCP_Send_Code_Reject(engine);
      break;
  }
  lcp->ReceivedPacket = nullptr;
  return EFI_SUCCESS;
}
