// The PPP engine: its set-up with the four protocol records, the frame
// dispatcher, the output step, the phases and the timer tick.
#include <cstring>

#include "auth.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "ipcp.h"
#include "net_bytes.h"
#include "net_debug.h"
#include "ppp_engine.h"
#include "pppoe_service.h"

namespace {

// The first character lands in the lowest byte, so a little-endian memory dump shows the tag in
// reading order: 'P','L','C','P' gives 0x50434C50, stored as 50 4C 43 50.
constexpr UINT32 Tag(char a, char b, char c, char d) {
  return static_cast<UINT32>(a) | (static_cast<UINT32>(b) << 8) | (static_cast<UINT32>(c) << 16) |
         (static_cast<UINT32>(d) << 24);
}

// Steps back from the embedded link to the record that contains it. The list head is a bare link
// inside the engine and must never be passed here.
PPP_PROTOCOL_RECORD *RecordOf(PPP_LIST_LINK *link) {
  return reinterpret_cast<PPP_PROTOCOL_RECORD *>(reinterpret_cast<UINT8 *>(link) -
                                                 offsetof(PPP_PROTOCOL_RECORD, Link));
}

// Appends a record with its data; EFI_OUT_OF_RESOURCES when either cannot
// be had (the data is freed then).
EFI_STATUS AddRecord(PPP_ENGINE *engine, UINT32 tag, UINT16 id, VOID *data, LCP_SERVICE *lcp) {
  PPP_PROTOCOL_RECORD *record = static_cast<PPP_PROTOCOL_RECORD *>(AllocZeroedPool(sizeof(PPP_PROTOCOL_RECORD)));
  // A null data pointer is accepted as a failed allocation, so PppEnvironmentInit can pass its
  // result straight in and test for failure once per protocol.
  if (data == nullptr || record == nullptr) {
    FreePoolAndClear(&record);
    FreePoolAndClear(&data);
    return EFI_OUT_OF_RESOURCES;
  }
  record->Tag = tag;
  record->Id = id;
  record->Data = data;
  record->Lcp = id == PPP_ID_LCP ? nullptr : lcp;
  // Inserts at the tail of a circular list. The old last link must be updated before
  // Protocols.Back is overwritten. On an empty list Back is the head itself, so the same four
  // writes make the first record both first and last.
  record->Link.Back = engine->Protocols.Back;
  record->Link.Forward = &engine->Protocols;
  engine->Protocols.Back->Forward = &record->Link;
  engine->Protocols.Back = &record->Link;
  return EFI_SUCCESS;
}

// Reads at most PPP_LOGIN_MAX characters, so a field filled to the end without a terminator is
// fine. The limit has to fit in a UINT8.
UINT8 BoundedLength(const CHAR8 *text) {
  UINT8 length = 0;
  while (length < PPP_LOGIN_MAX && text[length] != 0) ++length;
  return length;
}

}  // namespace

// A null Forward means PppEnvironmentInit has not set up the list yet. After that the list is
// circular, and the walk ends on returning to the head, not on a null link.
VOID *PppFindProtocolData(PPP_ENGINE *engine, UINT16 id) {
  if (engine == nullptr || engine->Protocols.Forward == nullptr) return nullptr;
  for (PPP_LIST_LINK *link = engine->Protocols.Forward; link != &engine->Protocols; link = link->Forward) {
    PPP_PROTOCOL_RECORD *record = RecordOf(link);
    if (record->Id == id) return record->Data;
  }
  return nullptr;
}

// This and the three lookups below cast by id alone, so each id must stay paired with the
// structure PppEnvironmentInit stores under it. They return nullptr when the record is absent.
LCP_SERVICE *PppLcp(PPP_ENGINE *engine) { return static_cast<LCP_SERVICE *>(PppFindProtocolData(engine, PPP_ID_LCP)); }
PAP_SERVICE *PppPap(PPP_ENGINE *engine) { return static_cast<PAP_SERVICE *>(PppFindProtocolData(engine, PPP_ID_PAP)); }
CHAP_SERVICE *PppChap(PPP_ENGINE *engine) {
  return static_cast<CHAP_SERVICE *>(PppFindProtocolData(engine, PPP_ID_CHAP));
}
IPCP_SERVICE *PppIpcp(PPP_ENGINE *engine) {
  return static_cast<IPCP_SERVICE *>(PppFindProtocolData(engine, PPP_ID_IPCP));
}

// The counter belongs to the engine, not to one protocol, and the returned byte wraps from 255 to
// 0.
UINT8 PppNextIdentifier(PPP_ENGINE *engine) { return ++engine->Identifier; }

EFI_STATUS PppEnvironmentInit(PPPOE_SERVICE *service, PPPOE_CONFIG_DATA *config) {
  NetDebugPrint("PPP Environment Init\n");
  PPP_ENGINE *engine = service->Engine;
  // An empty circular list has both head links pointing at the head, which AddRecord and the
  // lookup rely on.
  engine->Protocols.Forward = engine->Protocols.Back = &engine->Protocols;

  LCP_SERVICE *lcp = static_cast<LCP_SERVICE *>(AllocZeroedPool(sizeof(LCP_SERVICE)));
  if (lcp != nullptr) {
    lcp->NakBuffer = static_cast<UINT8 *>(AllocZeroedPool(PPP_OPTION_BUFFER_SIZE));
    lcp->RejectBuffer = static_cast<UINT8 *>(AllocZeroedPool(PPP_OPTION_BUFFER_SIZE));
    // Without both buffers the whole service is dropped, so an LCP_SERVICE on the list has both.
    // LCP_Configure_Req_Check writes to them without testing.
    if (lcp->NakBuffer == nullptr || lcp->RejectBuffer == nullptr) {
      FreePoolAndClear(&lcp->NakBuffer);
      FreePoolAndClear(&lcp->RejectBuffer);
      FreePoolAndClear(&lcp);
    }
  }
  if (lcp != nullptr) {
    // Avoiding 0 guarantees a nonzero number; BuildOptions would leave the option out of the
    // request for zero.
    lcp->Local.MagicNumber = LcpDrawMagicNumber(0);
    lcp->Local.AuthProtocol = PPP_PROTOCOL_CHAP;
    lcp->Local.AccmSwitch = config->AccmSwitch;
    lcp->Local.MruSwitch = config->MruSwitch;
    // With the switch on, a configured 1400 is kept and 0 becomes PPP_DEFAULT_MRU. With the switch
    // off the value is 0 and BuildOptions does not send the option.
    lcp->Mru = config->MruSwitch != 0 ? (config->Mru != 0 ? config->Mru : PPP_DEFAULT_MRU) : 0;
    lcp->CurrentRequestLength = config->LcpRequestLength;
    lcp->CurrentProtocol = config->CurrentProtocol;
  }
  // LCP goes first because the other three records store a pointer to its service; if it fails,
  // none of them is created.
  if (EFI_ERROR(AddRecord(engine, Tag('P', 'L', 'C', 'P'), PPP_ID_LCP, lcp, nullptr))) goto err_pool;

  {
    PAP_SERVICE *pap = static_cast<PAP_SERVICE *>(AllocZeroedPool(sizeof(PAP_SERVICE)));
    if (pap != nullptr) {
      // The credentials are kept as counted bytes, so the lengths must travel with them; a name of
      // full length has no terminator counted.
      pap->PeerIdLength = BoundedLength(config->Login_Name);
      pap->PasswordLength = BoundedLength(config->Login_Password);
      memcpy(pap->PeerId, config->Login_Name, pap->PeerIdLength);
      memcpy(pap->Password, config->Login_Password, pap->PasswordLength);
      pap->Protocol = PPP_PROTOCOL_PAP;
    }
    if (EFI_ERROR(AddRecord(engine, Tag('P', 'P', 'A', 'P'), PPP_ID_PAP, pap, lcp))) goto err_pool;
  }
  {
    // CHAP holds its own copy of the name and password, so later changes to the configuration do
    // not reach it.
    CHAP_SERVICE *chap = static_cast<CHAP_SERVICE *>(AllocZeroedPool(sizeof(CHAP_SERVICE)));
    if (chap != nullptr) {
      chap->NameLength = BoundedLength(config->Login_Name);
      chap->PasswordLength = BoundedLength(config->Login_Password);
      memcpy(chap->Name, config->Login_Name, chap->NameLength);
      memcpy(chap->Password, config->Login_Password, chap->PasswordLength);
    }
    if (EFI_ERROR(AddRecord(engine, Tag('C', 'H', 'A', 'P'), PPP_ID_CHAP, chap, lcp))) goto err_pool;
  }
  {
    IPCP_SERVICE *ipcp = static_cast<IPCP_SERVICE *>(AllocZeroedPool(sizeof(IPCP_SERVICE)));
    if (ipcp != nullptr) {
      // Session hands out OwnAddress and PrimaryDns from this record, so the configured values are
      // what the caller gets unless negotiation replaces them.
      ipcp->ConfiguredAddress = config->Address;
      ipcp->OwnAddress = config->Address;
      ipcp->PrimaryDns = config->PrimaryDns;
      ipcp->SecondaryDns = config->SecondaryDns;
      ipcp->PrimaryDnsSwitch = 1;
      ipcp->SecondaryDnsSwitch = 1;
    }
    if (EFI_ERROR(AddRecord(engine, Tag('I', 'P', 'C', 'P'), PPP_ID_IPCP, ipcp, lcp))) goto err_pool;
  }
  return EFI_SUCCESS;

// Records added before the failing one remain on the engine's list and can still be found by id.
err_pool:
  NetDebugPrint("EFI OUT OF RESOURCES\n");
  return EFI_OUT_OF_RESOURCES;
}

// Dispatch by the PPP protocol field; a first byte with bit 0 set is a
// compressed one-byte field.
EFI_STATUS PPP_Frame_Dispatch(PPP_ENGINE *engine, UINT8 *frame, UINTN length) {
  // At least one byte of the protocol field must be present. Frames that are too short are ignored
  // with EFI_SUCCESS, as they are no error of the receive path.
  if (engine == nullptr || frame == nullptr || length < PPPOE_OFFSET_PAYLOAD + 1) return EFI_SUCCESS;
  // In a full field the first byte is even, as in C0 21 for LCP. IP compressed to the single byte
  // 21 is odd and is ignored like its full form; other one-byte protocols go to the
  // Protocol-Reject.
  if ((frame[PPPOE_OFFSET_PAYLOAD] & 1) != 0) {
    engine->LastProtocol = frame[PPPOE_OFFSET_PAYLOAD];
    if (engine->LastProtocol != PPP_PROTOCOL_IP) LCP_Send_Protocol_Reject(engine, frame, length);
    return EFI_SUCCESS;
  }
  // The two-byte field has to be complete before it is read.
  if (length < PPPOE_OFFSET_PPP_PACKET) return EFI_SUCCESS;
  UINT16 protocol = NetRead16(frame + PPPOE_OFFSET_PAYLOAD);
  engine->LastProtocol = protocol;
  switch (protocol) {
    case PPP_PROTOCOL_IP:
      // IP datagrams belong to the firmware's own IPv4 stack.
      break;
    case PPP_PROTOCOL_IPCP:
      PPP_NCP_IP_Interpret(engine, frame, length);
      break;
    case PPP_PROTOCOL_LCP:
      PPP_LCP_Interpret(engine, frame, length);
      break;
    case PPP_PROTOCOL_PAP:
      PPP_PAP_Interpret(engine, frame, length);
      break;
    case PPP_PROTOCOL_CHAP:
      PPP_CHAP_Interpret(engine, frame, length);
      break;
    default:
      // LCP_Send_Protocol_Reject checks for itself that LCP is opened; before that, an unknown
      // protocol is dropped without a reply.
      LCP_Send_Protocol_Reject(engine, frame, length);
      break;
  }
  return EFI_SUCCESS;
}

// Takes the step that the current phase needs, so Phase must be set before the call. The action
// value matters only in the LCP phase, where 1 permits a start.
EFI_STATUS PPP_Output_Check(PPP_ENGINE *engine, UINT8 action) {
  NetDebugPrint("Check PPP Output\n");
  LCP_SERVICE *lcp = PppLcp(engine);
  BOOLEAN lcpOpened = lcp->Fsm.CurrentState == PPP_STATE_OPENED;
  switch (engine->Phase) {
    case PPP_PHASE_LCP:
      // The first request goes out when the PADS is accepted; this only
      // starts LCP when that has not happened.
      if (action == 1 && engine->LinkUp == 1 && lcp->Fsm.CurrentState <= PPP_STATE_STARTING) {
        NetDebugPrint("PPP LCP Configure Request\n");
        PppFsmOpen(engine, &gLcpOps);
        PppFsmUp(engine, &gLcpOps);
      }
      return EFI_SUCCESS;
    case PPP_PHASE_PAP:
      // Authentication and IPCP may run only over an opened LCP.
      if (!lcpOpened) return EFI_INVALID_PARAMETER;
      return PAP_Send_Authenticate(engine, PppPap(engine));
    case PPP_PHASE_CHAP:
      // Nothing is sent for CHAP, since the peer speaks first with its Challenge; ChapStartWait
      // covers the waiting.
      return lcpOpened ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    case PPP_PHASE_IPCP:
      if (!lcpOpened) return EFI_INVALID_PARAMETER;
      // The state test keeps a repeated call from restarting a negotiation that is already
      // running.
      if (PppIpcp(engine)->Fsm.CurrentState <= PPP_STATE_STARTING) {
        PppFsmOpen(engine, &gIpcpOps);
        PppFsmUp(engine, &gIpcpOps);
      }
      return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

// Runs from LcpUp and follows the choice CheckAuthProtocol made from the peer's latest
// Configure-Request. LCP must already be in Opened at this point, or the PAP request would be
// refused by PPP_Output_Check.
VOID PppAuthenticationPhase(PPP_ENGINE *engine) {
  switch (engine->AuthType) {
    case PPP_AUTH_PAP: {
      PAP_SERVICE *pap = PppPap(engine);
      // LCP can open again within a session, so the retry count and timeout of an earlier attempt
      // are cleared before the first request goes out.
      pap->RestartCount = 0;
      pap->TimedOut = FALSE;
      engine->Phase = PPP_PHASE_PAP;
      PPP_Output_Check(engine, 0);
      break;
    }
    case PPP_AUTH_CHAP:
      engine->Phase = PPP_PHASE_CHAP;
      ChapStartWait(engine);
      break;
    default:
      // A peer that asked for no authentication goes straight on to IPCP.
      PppNetworkPhase(engine);
      break;
  }
}

VOID PppNetworkPhase(PPP_ENGINE *engine) {
  engine->Phase = PPP_PHASE_IPCP;
  PPP_Output_Check(engine, 0);
}

// Open comes before Up: by the RFC 1661 automaton, Open only moves an idle layer to Starting, and
// Up then sends the first Configure-Request.
VOID PppLowerUp(PPP_ENGINE *engine) {
  engine->LinkUp = 1;
  engine->Phase = PPP_PHASE_LCP;
  PppFsmOpen(engine, &gLcpOps);
  PppFsmUp(engine, &gLcpOps);
}

VOID PppLowerDown(PPP_ENGINE *engine) {
  // Allows the call on an engine whose records were never set up.
  if (engine == nullptr || engine->Protocols.Forward == nullptr) return;
  engine->LinkUp = 0;
  // The upper layer goes down before the one that carries it. LinkUp is already 0, so
  // PPP_Output_Check cannot start LCP again in between.
  PppFsmDown(engine, &gIpcpOps);
  PppFsmDown(engine, &gLcpOps);
}

// All four protocols get each tick whatever the phase, so each has to decide for itself whether
// its timer is running. Session depends on these ticks to end its wait when the peer stays silent.
VOID PppTimerTick(PPP_ENGINE *engine) {
  PppFsmTick(engine, &gLcpOps);
  PapTimerTick(engine);
  ChapTimerTick(engine);
  PppFsmTick(engine, &gIpcpOps);
}
