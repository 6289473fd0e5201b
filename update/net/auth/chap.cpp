// CHAP with MD5 (RFC 1994), client side: Challenges are answered, Success
// and Failure count only for the last Response, and the wait for them is
// bounded.
#include <cstring>

#include "auth.h"
#include "net_bytes.h"
#include "net_debug.h"
#include "pppoe_service.h"

namespace {

// Ticks the peer has, from the start of the CHAP phase, to decide.
constexpr UINT8 kChapWaitTicks = PPP_MAX_CONFIGURE * PPP_RESTART_TICKS;

}  // namespace

// The digest covers identifier, password and the challenge's value. The
// value size is checked against the packet before anything is read, and
// the hash input (at most 1 + 40 + 255 bytes) always fits its buffer.
EFI_STATUS CHAP_Send_Response(PPP_ENGINE *engine, const UINT8 *packet, UINT16 length) {
  CHAP_SERVICE *chap = PppChap(engine);
  // The value size is the fifth byte, so the length test must come first. A 16-byte value needs a
  // length of at least 21.
  if (length < 5 || packet[4] == 0 || 5u + packet[4] > length) {
    NetDebugPrint("CHAP Challenge value size %d does not fit its length %d, discarded\n",
                  length >= 5 ? packet[4] : 0, length);
    return EFI_INVALID_PARAMETER;
  }
  UINT8 valueSize = packet[4];
  UINT8 input[1 + PPP_LOGIN_MAX + 255];
  UINTN inputLength = 0;
  // CHAP fixes this order of identifier, password and value; the peer hashes the same sequence,
  // and any other order would fail its comparison.
  input[inputLength++] = packet[1];
  memcpy(input + inputLength, chap->Password, chap->PasswordLength);
  inputLength += chap->PasswordLength;
  memcpy(input + inputLength, packet + 5, valueSize);
  inputLength += valueSize;
  UINT8 digest[MD5_DIGEST_SIZE];
  MD5_Digest(input, digest, static_cast<UINT16>(inputLength));
  // The buffer holds the password, so it is wiped before any of the returns below.
  NetSecureZero(input, sizeof(input));

  // 21 is the 4-byte header, the value size byte and the 16-byte digest. The name has no length
  // field and runs to the end of the packet: a 10-character name gives 31.
  UINT16 responseLength = static_cast<UINT16>(chap->NameLength + 21);
  LCP_SERVICE *lcp = PppLcp(engine);
  UINT8 *frame = PPPOE_Build_Session_Frame(engine, &lcp->Local, responseLength, PPP_PROTOCOL_CHAP);
  if (frame == nullptr) {
    NetSecureZero(digest, sizeof(digest));
    NetDebugPrint("EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *response = frame + PPPOE_OFFSET_PPP_PACKET;
  response[0] = CHAP_RESPONSE;
  response[1] = packet[1];
  NetWrite16(response + 2, responseLength);
  response[4] = MD5_DIGEST_SIZE;
  memcpy(response + 5, digest, MD5_DIGEST_SIZE);
  memcpy(response + 21, chap->Name, chap->NameLength);
  NetSecureZero(digest, sizeof(digest));
  // A newer Challenge replaces the identifier and returns the state to RESPONDED, so a verdict on
  // an earlier Response no longer counts.
  chap->ResponseId = packet[1];
  chap->ChapState = CHAP_STATE_RESPONDED;
  NetDebugPrint("CHAP Send Response id %d\n", packet[1]);
  return PPPOE_Send_Frame(engine->Service, frame);
}

// Discarded packets also return EFI_SUCCESS; the outcome of the login is read from ChapState.
// Challenges are answered in any phase once LCP is open.
EFI_STATUS PPP_CHAP_Interpret(PPP_ENGINE *engine, UINT8 *frame, UINTN length) {
  NetDebugPrint("PPP_CHAP_Interpret\n");
  engine->LastProtocol = PPP_PROTOCOL_CHAP;
  if (PppLcp(engine)->Fsm.CurrentState != PPP_STATE_OPENED) return EFI_SUCCESS;
  CHAP_SERVICE *chap = PppChap(engine);
  UINT16 packetLength = 0;
  const UINT8 *packet = PppPacketOf(frame, length, &packetLength, "CHAP");
  if (packet == nullptr) return EFI_SUCCESS;
  switch (packet[0]) {
    case CHAP_CHALLENGE:
      CHAP_Send_Response(engine, packet, packetLength);
      break;
    case CHAP_SUCCESS:
    case CHAP_FAILURE:
      // After answering ids 5 and 6, a Success for 5 is dropped. A repeated verdict is dropped
      // too, as the first one moved the state on from RESPONDED.
      if (chap->ChapState != CHAP_STATE_RESPONDED || packet[1] != chap->ResponseId) {
        NetDebugPrint("CHAP %a id %d does not answer response id %d, discarded\n",
                      packet[0] == CHAP_SUCCESS ? "Success" : "Failure", packet[1], chap->ResponseId);
        break;
      }
      // Zero stops the countdown in ChapTimerTick.
      chap->WaitTicks = 0;
      if (packet[0] == CHAP_SUCCESS) {
        NetDebugPrint("CHAP Success\n");
        chap->ChapState = CHAP_STATE_SUCCESS;
        // A Success outside the CHAP phase, as after a later Challenge, only updates the state and
        // does not start the network phase again.
        if (engine->Phase == PPP_PHASE_CHAP) PppNetworkPhase(engine);
      } else {
        NetDebugPrint("CHAP: the peer refuses the login\n");
        chap->ChapState = CHAP_STATE_FAILURE;
      }
      break;
    default:
      break;
  }
  return EFI_SUCCESS;
}

// Answering a Challenge does not refill WaitTicks, so a peer that keeps challenging cannot extend
// the wait.
VOID ChapStartWait(PPP_ENGINE *engine) {
  CHAP_SERVICE *chap = PppChap(engine);
  chap->WaitTicks = kChapWaitTicks;
  chap->TimedOut = FALSE;
}

VOID ChapTimerTick(PPP_ENGINE *engine) {
  CHAP_SERVICE *chap = PppChap(engine);
  // The order of the tests matters: the count drops only in the CHAP phase and only when nonzero,
  // so it cannot wrap. Just the tick that takes it from 1 to 0 gets past this line.
  if (engine->Phase != PPP_PHASE_CHAP || chap->WaitTicks == 0 || --chap->WaitTicks != 0) return;
  if (chap->ChapState == CHAP_STATE_SUCCESS) return;
  NetDebugPrint("CHAP: no verdict from the peer in time\n");
  // TimedOut tells a silent peer from one that refused, since both end in CHAP_STATE_FAILURE.
  chap->TimedOut = TRUE;
  chap->ChapState = CHAP_STATE_FAILURE;
}

// A login that already succeeded stands; any other state becomes a failure.
VOID ChapRejected(PPP_ENGINE *engine) {
  CHAP_SERVICE *chap = PppChap(engine);
  if (chap->ChapState != CHAP_STATE_SUCCESS) chap->ChapState = CHAP_STATE_FAILURE;
}
