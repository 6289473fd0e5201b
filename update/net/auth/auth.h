// PAP and CHAP with MD5 on the client side: the records, the requests and
// responses, the replies, and the MD5 digest.
#pragma once

#include "ppp_engine.h"

constexpr UINTN PPP_LOGIN_MAX = 40;

enum PAP_STATE : UINT8 { PAP_STATE_IDLE = 0, PAP_STATE_REQUEST_SENT = 1, PAP_STATE_ACKED = 2, PAP_STATE_REFUSED = 3 };
enum CHAP_STATE : UINT16 {
  CHAP_STATE_IDLE = 0,
  CHAP_STATE_RESPONDED = 1,
  CHAP_STATE_SUCCESS = 3,
  CHAP_STATE_FAILURE = 4,
};

enum PAP_CODE : UINT8 { PAP_AUTHENTICATE_REQUEST = 1, PAP_AUTHENTICATE_ACK = 2, PAP_AUTHENTICATE_NAK = 3 };
enum CHAP_CODE : UINT8 { CHAP_CHALLENGE = 1, CHAP_RESPONSE = 2, CHAP_SUCCESS = 3, CHAP_FAILURE = 4 };
constexpr UINTN MD5_DIGEST_SIZE = 16;

struct PAP_SERVICE {
  UINT8 PapState;
  UINT8 PeerIdLength;
  UINT8 PasswordLength;
  UINT16 RequestLength;
  UINT16 Protocol;
  CHAR8 PeerId[PPP_LOGIN_MAX];
  CHAR8 Password[PPP_LOGIN_MAX];
  // Appended: the identifier of the request in flight, its restart timer,
  // and whether the peer stopped answering.
  UINT8 RequestId;
  UINT8 RestartTicks;
  UINT8 RestartCount;
  BOOLEAN TimedOut;
};

struct CHAP_SERVICE {
  UINT16 ChapState;
  UINT16 NameLength;
  UINT16 PasswordLength;
  CHAR8 Name[PPP_LOGIN_MAX + 1];
  CHAR8 Password[PPP_LOGIN_MAX + 1];
  // Appended: the identifier of the last Response, the ticks left for the
  // peer to decide, and whether it stopped answering.
  UINT8 ResponseId;
  UINT8 WaitTicks;
  BOOLEAN TimedOut;
};

// ---- PAP (pap.cpp) ----
EFI_STATUS PAP_Send_Authenticate(PPP_ENGINE *Engine, PAP_SERVICE *Pap);
EFI_STATUS PPP_PAP_Interpret(PPP_ENGINE *Engine, UINT8 *Frame, UINTN Length);
VOID PapTimerTick(PPP_ENGINE *Engine);
VOID PapRejected(PPP_ENGINE *Engine);

// ---- CHAP (chap.cpp) ----
EFI_STATUS PPP_CHAP_Interpret(PPP_ENGINE *Engine, UINT8 *Frame, UINTN Length);
// Answers a Challenge (`packet` at its code byte, `length` its Length).
EFI_STATUS CHAP_Send_Response(PPP_ENGINE *Engine, const UINT8 *Packet, UINT16 Length);
// Starts the wait for the peer's Challenge and verdict.
VOID ChapStartWait(PPP_ENGINE *Engine);
VOID ChapTimerTick(PPP_ENGINE *Engine);
VOID ChapRejected(PPP_ENGINE *Engine);

// ---- MD5 (md5.cpp) ----
VOID MD5_Digest(const UINT8 *Data, UINT8 *Digest, UINT16 Length);
// One 64-byte block into the four chaining words.
VOID MD5_Transform(UINT32 State[4], const UINT8 Block[64]);
