// The PPP engine inside a PPPoE session: the engine record and its list of
// protocol records, the LCP record, the automaton shared by LCP and IPCP,
// the dispatcher, the output step and the control-packet senders.
#pragma once

#include "uefi/uefi.h"

struct PPPOE_SERVICE;
struct PPPOE_PEER;
struct PPPOE_CONFIG_DATA;
struct PAP_SERVICE;
struct CHAP_SERVICE;
struct IPCP_SERVICE;
struct PPP_ENGINE;

constexpr UINT16 PPP_PROTOCOL_IP = 0x0021;
constexpr UINT16 PPP_PROTOCOL_IPCP = 0x8021;
constexpr UINT16 PPP_PROTOCOL_LCP = 0xC021;
constexpr UINT16 PPP_PROTOCOL_PAP = 0xC023;
constexpr UINT16 PPP_PROTOCOL_CHAP = 0xC223;

enum PPP_PHASE : UINT16 { PPP_PHASE_NONE = 0, PPP_PHASE_LCP = 1, PPP_PHASE_PAP = 2, PPP_PHASE_CHAP = 3, PPP_PHASE_IPCP = 4 };

enum PPP_STATE : UINT16 {
  PPP_STATE_INITIAL = 0,
  PPP_STATE_STARTING = 1,
  PPP_STATE_CLOSED = 2,
  PPP_STATE_STOPPED = 3,
  PPP_STATE_CLOSING = 4,
  PPP_STATE_STOPPING = 5,
  PPP_STATE_REQ_SENT = 6,
  PPP_STATE_ACK_RCVD = 7,
  PPP_STATE_ACK_SENT = 8,
  PPP_STATE_OPENED = 9,
};

enum PPP_CODE : UINT8 {
  PPP_CONFIGURE_REQUEST = 1,
  PPP_CONFIGURE_ACK = 2,
  PPP_CONFIGURE_NAK = 3,
  PPP_CONFIGURE_REJECT = 4,
  PPP_TERMINATE_REQUEST = 5,
  PPP_TERMINATE_ACK = 6,
  PPP_CODE_REJECT = 7,
  PPP_PROTOCOL_REJECT = 8,
  PPP_ECHO_REQUEST = 9,
  PPP_ECHO_REPLY = 10,
  PPP_DISCARD_REQUEST = 11,
};

enum LCP_OPTION : UINT8 {
  LCP_OPTION_MRU = 1,
  LCP_OPTION_ACCM = 2,
  LCP_OPTION_AUTH_PROTOCOL = 3,
  LCP_OPTION_QUALITY_PROTOCOL = 4,
  LCP_OPTION_MAGIC_NUMBER = 5,
  LCP_OPTION_PFC = 7,
  LCP_OPTION_ACFC = 8,
  LCP_OPTION_FCS_ALTERNATIVES = 9,
};

// PPP_AUTH_TYPE: what the peer's Configure-Request asked for.
enum PPP_AUTH_TYPE : UINT8 { PPP_AUTH_NONE = 0, PPP_AUTH_CHAP = 1, PPP_AUTH_PAP = 2 };
constexpr UINT8 CHAP_ALGORITHM_MD5 = 5;

// The restart timer and counters (RFC 1661's defaults), in ticks of the
// PPPoE client's 0.5-second timer.
constexpr UINT8 PPP_RESTART_TICKS = 6;
constexpr UINT8 PPP_MAX_CONFIGURE = 10;
constexpr UINT8 PPP_MAX_TERMINATE = 2;
constexpr UINT8 PPP_MAX_FAILURE = 5;
// Configure-Requests answered by a Nak or Reject in a row before the
// negotiation is given up, so a peer that never agrees cannot hold it.
constexpr UINT8 PPP_MAX_REFUSED_REQUESTS = 10;
// Longest option list of an own Configure-Request (kept to check the Ack).
constexpr UINT16 PPP_REQUEST_OPTIONS_MAX = 32;
constexpr UINT16 PPP_DEFAULT_MRU = 1492;
// Size of the Nak and Reject buffers: a whole received packet fits, whatever
// the MRU setting is.
constexpr UINT16 PPP_OPTION_BUFFER_SIZE = 1500;

// How an automaton came to its end (This-Layer-Finished).
enum PPP_END : UINT8 { PPP_END_NONE = 0, PPP_END_TIMEOUT = 1, PPP_END_TERMINATED = 2, PPP_END_REFUSED = 3 };

// One control protocol's RFC 1661 automaton.
struct PPP_FSM {
  UINT16 CurrentState;
  UINT8 RestartCount;
  UINT8 RestartTicks;   // 0: the restart timer is stopped
  UINT8 RefusedCount;   // own requests answered by Nak or Reject in a row
  UINT8 NakSentCount;   // Naks sent in a row (Max-Failure)
  UINT8 RequestId;      // identifier of the last Configure- or Terminate-Request
  UINT8 End;            // PPP_END
  UINT8 AckRcvdTimeouts;  // restart time-outs in Ack-Rcvd since the layer was last up
  UINT16 RequestLength; // option bytes of the last Configure-Request
  UINT8 Request[PPP_REQUEST_OPTIONS_MAX];
};

// What the automaton needs of LCP or IPCP.
struct PPP_CP_OPS {
  UINT16 Protocol;
  const CHAR8 *Name;
  PPP_FSM *(*Fsm)(PPP_ENGINE *Engine);
  // Writes the options of the next own Configure-Request; returns their length.
  UINT16 (*BuildOptions)(PPP_ENGINE *Engine, UINT8 *Options, UINT16 Room);
  // Checks the peer's Configure-Request and sends the Ack, Nak or Reject:
  // EFI_SUCCESS acknowledged, EFI_UNSUPPORTED refused, anything else: the
  // packet was malformed and nothing was sent.
  EFI_STATUS (*CheckRequest)(PPP_ENGINE *Engine, const UINT8 *Options, UINT16 Length);
  // Applies a Nak or Reject of the own request: EFI_SUCCESS applied,
  // EFI_UNSUPPORTED the protocol cannot go on, anything else: malformed.
  EFI_STATUS (*CheckNak)(PPP_ENGINE *Engine, const UINT8 *Options, UINT16 Length);
  EFI_STATUS (*CheckReject)(PPP_ENGINE *Engine, const UINT8 *Options, UINT16 Length);
  VOID (*Up)(PPP_ENGINE *Engine);
  VOID (*Down)(PPP_ENGINE *Engine);
  VOID (*Finished)(PPP_ENGINE *Engine);
};

struct LCP_OPTION_BLOCK {
  UINT32 MagicNumber;
  UINT32 AccmValue;
  UINT16 Reserved;
  UINT16 AuthProtocol;
  UINT8 PfcSwitch;
  UINT8 AcfcSwitch;
  UINT8 AccmSwitch;
  UINT8 MruSwitch;
};
static_assert(sizeof(LCP_OPTION_BLOCK) == 16, "LCP option block layout");

constexpr UINT8 PPP_FLAG_REJECT = 0x01;
constexpr UINT8 PPP_FLAG_NAK = 0x02;

struct LCP_SERVICE {
  UINT8 Flags;
  PPP_FSM Fsm;  // Fsm.CurrentState is LCPCurrentState
  UINT16 Mru;
  UINT16 NakLength;
  UINT16 RejectLength;
  UINT16 DiscardedCount;
  UINT16 CurrentProtocol;
  UINT16 CurrentRequestLength;
  UINT16 PeerMru;
  UINT16 ReceivedProtocol;
  UINT16 ReceivedLength;
  UINT8 ReceiveIdentifier;
  LCP_OPTION_BLOCK Local;
  LCP_OPTION_BLOCK PeerOptions;
  UINT8 *NakBuffer;     // Mru bytes
  UINT8 *RejectBuffer;  // Mru bytes
  // Appended: the packet being handled (from its code byte), the magic
  // number of the last Nak sent for a looped-back request, and how often a
  // loop was suspected.
  const UINT8 *ReceivedPacket;
  UINT32 LastNakMagic;
  UINT8 LoopbackCount;
};

struct PPP_LIST_LINK {
  PPP_LIST_LINK *Forward;
  PPP_LIST_LINK *Back;
};

struct PPP_PROTOCOL_RECORD {
  UINT32 Tag;
  PPP_LIST_LINK Link;
  UINT16 Id;
  VOID *Data;
  LCP_SERVICE *Lcp;  // for ids 2 to 4
};

enum PPP_PROTOCOL_ID : UINT16 { PPP_ID_LCP = 1, PPP_ID_PAP = 2, PPP_ID_CHAP = 3, PPP_ID_IPCP = 4 };

struct PPP_ENGINE {
  UINT16 Phase;
  UINT16 LinkUp;
  UINT16 Role;
  UINT16 LastProtocol;
  PPP_LIST_LINK Protocols;
  PPPOE_PEER *Peer;
  PPPOE_SERVICE *Service;
  // Appended: the shared identifier counter and PPP_AUTH_TYPE.
  UINT8 Identifier;
  UINT8 AuthType;
};

// ---- Engine set-up, dispatch, output step, timer (ppp_dispatch.cpp) ----
EFI_STATUS PppEnvironmentInit(PPPOE_SERVICE *Service, PPPOE_CONFIG_DATA *Config);
EFI_STATUS PPP_Frame_Dispatch(PPP_ENGINE *Engine, UINT8 *Frame, UINTN Length);
EFI_STATUS PPP_Output_Check(PPP_ENGINE *Engine, UINT8 Action);
// One tick of the 0.5-second timer while the session is up.
VOID PppTimerTick(PPP_ENGINE *Engine);
// The session's lower layer: up when the PADS is accepted, down when it ends.
VOID PppLowerUp(PPP_ENGINE *Engine);
VOID PppLowerDown(PPP_ENGINE *Engine);
// After LCP opens: the authentication the peer asked for, then IPCP.
VOID PppAuthenticationPhase(PPP_ENGINE *Engine);
// After authentication: IPCP is opened and its first request sent.
VOID PppNetworkPhase(PPP_ENGINE *Engine);
// The record of protocol `id` (first match from the head), or null.
VOID *PppFindProtocolData(PPP_ENGINE *Engine, UINT16 Id);
LCP_SERVICE *PppLcp(PPP_ENGINE *Engine);
PAP_SERVICE *PppPap(PPP_ENGINE *Engine);
CHAP_SERVICE *PppChap(PPP_ENGINE *Engine);
IPCP_SERVICE *PppIpcp(PPP_ENGINE *Engine);
// The next value of the shared identifier counter (the first is 1).
UINT8 PppNextIdentifier(PPP_ENGINE *Engine);

// ---- The automaton (ppp_fsm.cpp) ----
VOID PppFsmUp(PPP_ENGINE *Engine, const PPP_CP_OPS *Ops);
VOID PppFsmDown(PPP_ENGINE *Engine, const PPP_CP_OPS *Ops);
VOID PppFsmOpen(PPP_ENGINE *Engine, const PPP_CP_OPS *Ops);
VOID PppFsmClose(PPP_ENGINE *Engine, const PPP_CP_OPS *Ops, UINT8 End);
VOID PppFsmTick(PPP_ENGINE *Engine, const PPP_CP_OPS *Ops);
// Handles codes 1 to 7 of a received packet whose received fields are set;
// returns FALSE for codes the automaton does not know.
BOOLEAN PppFsmInput(PPP_ENGINE *Engine, const PPP_CP_OPS *Ops, UINT8 Code, const UINT8 *Data, UINT16 DataLength);
// Sends an own Configure-Request (scr): counts it and arms the timer.
EFI_STATUS PppFsmSendConfigRequest(PPP_ENGINE *Engine, const PPP_CP_OPS *Ops);
// The peer refused something it must not (Code-Reject of a code the
// automaton needs, Protocol-Reject of the protocol): RXJ-.
VOID PppFsmRejected(PPP_ENGINE *Engine, const PPP_CP_OPS *Ops);

// ---- LCP (lcp.cpp) ----
extern const PPP_CP_OPS gLcpOps;
EFI_STATUS PPP_LCP_Interpret(PPP_ENGINE *Engine, UINT8 *Frame, UINTN Length);
EFI_STATUS LCP_Send_Config_Req(PPP_ENGINE *Engine);
EFI_STATUS LCP_Configure_Req_Check(PPP_ENGINE *Engine, const UINT8 *Options, UINT16 Length);
EFI_STATUS LCP_Configure_Nak_Check(PPP_ENGINE *Engine, const UINT8 *Options, UINT16 Length);
EFI_STATUS LCP_Configure_Reject_Check(PPP_ENGINE *Engine, const UINT8 *Options, UINT16 Length);
EFI_STATUS LCP_Send_Echo_Reply(PPP_ENGINE *Engine);
EFI_STATUS LCP_Send_Protocol_Reject(PPP_ENGINE *Engine, const UINT8 *Frame, UINTN Length);
// A magic number for the own Configure-Request: never 0, never `avoid`.
UINT32 LcpDrawMagicNumber(UINT32 Avoid);

// ---- Control-packet senders (ppp_senders.cpp) ----
// The answers use the protocol, identifier, length and data of the packet
// being handled (the received fields of LCP_SERVICE).
EFI_STATUS LCP_Send_Ack(PPP_ENGINE *Engine);
EFI_STATUS LCP_Send_Nak(PPP_ENGINE *Engine);
EFI_STATUS LCP_Send_Reject(PPP_ENGINE *Engine);
EFI_STATUS LCP_Send_Terminate_Req(PPP_ENGINE *Engine, UINT16 Protocol, UINT8 Identifier);
EFI_STATUS LCP_Send_Terminate_Ack(PPP_ENGINE *Engine);
EFI_STATUS LCP_Send_Code_Reject(PPP_ENGINE *Engine);
// One control packet {code, identifier, length, data} of `protocol`.
EFI_STATUS PppSendControlPacket(PPP_ENGINE *Engine, UINT16 Protocol, UINT8 Code, UINT8 Identifier,
                                const UINT8 *Data, UINT16 DataLength);
// The PPP packet of a session frame (at its code byte) with its Length in
// *packetLength, once that Length is at least the 4-byte header and within
// the frame; null otherwise (the caller logs `what` and drops it).
const UINT8 *PppPacketOf(const UINT8 *Frame, UINTN Length, UINT16 *PacketLength, const CHAR8 *What);
// Makes `packet` the one being handled: the received fields of LCP_SERVICE
// that the answers use.
VOID PppSetReceived(PPP_ENGINE *Engine, const UINT8 *Packet, UINT16 PacketLength);
// Walks options: for each {type, length, value} calls `visit`; a length
// below 2 or past the end stops the walk with EFI_INVALID_PARAMETER.
EFI_STATUS PppWalkOptions(const UINT8 *Options, UINT16 Length,
                          EFI_STATUS (*Visit)(VOID *Context, UINT8 Type, UINT8 OptionLength, const UINT8 *Option),
                          VOID *Context);
