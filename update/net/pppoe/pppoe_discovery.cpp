// PPPoE discovery (RFC 2516): PADI, PADO checks, PADR, PADS, PADT, the tag
// walk, and the Discovery member that waits for the session.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "ipcp.h"
#include "net_bytes.h"
#include "net_debug.h"
#include "ppp_engine.h"
#include "pppoe_service.h"

namespace {

// Pause between two looks at the state in Discovery: 1,000 microseconds, or one millisecond.
constexpr UINTN kPollMicroseconds = 1000;
constexpr UINT8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

BOOLEAN IsBroadcast(const UINT8 *mac) { return memcmp(mac, kBroadcast, 6) == 0; }

// A new discovery frame with its Ethernet and PPPoE headers; null when the
// pool is exhausted.
UINT8 *NewDiscoveryFrame(PPPOE_SERVICE *service, const UINT8 *destination, UINT8 code) {
  // Zeroed memory matters: the session id must be 0 in a PADI and PADR, and PPPOE_Append_Tag takes
  // the length field as the count of tag bytes already written, so it has to start at 0.
  UINT8 *frame = static_cast<UINT8 *>(AllocZeroedPool(PPPOE_DISCOVERY_FRAME_SIZE));
  if (frame == nullptr) {
    NetDebugPrint("EFI OUT OF RESOURCES\n");
    return nullptr;
  }
  memcpy(frame + PPPOE_OFFSET_DESTINATION, destination, 6);
  memcpy(frame + PPPOE_OFFSET_SOURCE, service->Peer->OwnMac.Addr, 6);
  NetWrite16(frame + PPPOE_OFFSET_ETHERTYPE, PPPOE_ETHERTYPE_DISCOVERY);
  frame[PPPOE_OFFSET_VERSION_TYPE] = PPPOE_VERSION_TYPE;
  frame[PPPOE_OFFSET_CODE] = code;
  return frame;
}

// Writes the counter byte by byte so the wire order does not depend on the processor: 0x00000102
// goes out as 02 01 00 00, the order HostUniqMatches reads back.
VOID AppendHostUniq(PPPOE_SERVICE *service, UINT8 *frame) {
  UINT32 value = service->PPPOEHostUniq;
  UINT8 bytes[4] = {static_cast<UINT8>(value), static_cast<UINT8>(value >> 8), static_cast<UINT8>(value >> 16),
                    static_cast<UINT8>(value >> 24)};
  PPPOE_Append_Tag(frame, PPPOE_TAG_HOST_UNIQ, 4, bytes);
}

// The Host-Uniq value, least significant byte first, is the counter's.
BOOLEAN HostUniqMatches(const PPPOE_SERVICE *service, const PPPOE_TAG_VIEW &tag) {
  UINT32 value = static_cast<UINT32>(tag.Value[0]) | (static_cast<UINT32>(tag.Value[1]) << 8) |
                 (static_cast<UINT32>(tag.Value[2]) << 16) | (static_cast<UINT32>(tag.Value[3]) << 24);
  return value == service->PPPOEHostUniq;
}

// Doubles as the test for an error tag: null means the type is not one of the three.
const CHAR8 *ErrorTagName(UINT16 type) {
  switch (type) {
    case PPPOE_TAG_SERVICE_NAME_ERROR:
      return "Service-Name-Error";
    case PPPOE_TAG_AC_SYSTEM_ERROR:
      return "AC-System-Error";
    case PPPOE_TAG_GENERIC_ERROR:
      return "Generic-Error";
  }
  return nullptr;
}

// Keeps or compares an AC-Name or AC-Cookie: the first accepted offer binds
// later ones. FALSE when the offered value differs from the one held.
BOOLEAN BindValue(const PPPOE_TAG_VIEW &tag, CHAR8 **held, UINT32 *heldLength, BOOLEAN *outOfPool) {
  if (!tag.Present) return TRUE;
  // Lengths are compared first, so a held "AC1" differs from "AC10" and memcmp stays within both
  // values.
  if (*held != nullptr) return *heldLength == tag.Length && memcmp(*held, tag.Value, tag.Length) == 0;
  if (tag.Length == 0) return TRUE;
  *held = static_cast<CHAR8 *>(AllocZeroedPool(tag.Length + 1u));
  if (*held == nullptr) {
    *outOfPool = TRUE;
    return FALSE;
  }
  // The copy is needed because the tag points into a frame that is freed after handling. The extra
  // zeroed byte leaves the held value terminated.
  memcpy(*held, tag.Value, tag.Length);
  *heldLength = tag.Length;
  return TRUE;
}

// Handles an offer: each failed check drops the frame and leaves the state at PADI_SENT, so
// another offer can still be taken. An accepted one fixes the access concentrator and moves
// straight on to the PADR.
VOID ReceivePado(PPPOE_SERVICE *service, const UINT8 *frame, UINTN length) {
  NetDebugPrint("PPPOE Receive PADO\n");
  PPPOE_CONFIG_DATA *config = service->Config;
  PPPOE_DISCOVERY_TAGS tags;
  // The dispatcher has parsed the frame once for form alone; this second pass supplies the
  // configured service name, without which ServiceNameMatched could not be set.
  if (EFI_ERROR(PppoeParseTags(frame, length, config->ServiceName, config->ServiceNameLength, &tags))) return;
  if (tags.HostUniqWrongLength) {
    NetDebugPrint("Host-Uniq tag has wrong length: %x\n", tags.HostUniq.Length);
    return;
  }
  if (!tags.HostUniq.Present) {
    NetDebugPrint("HaveHostUniq = 0\n");
    return;
  }
  if (!tags.AcName.Present) {
    NetDebugPrint("ACName == NULL\n");
    return;
  }
  if (tags.ErrorName != nullptr) {
    NetDebugPrint("ERROR Type\n");
    return;
  }
  if (!HostUniqMatches(service, tags.HostUniq)) {
    NetDebugPrint("HostUniq = %x PPPOEService->PPPOEHostUniq = %x\n", tags.HostUniq.Value[0], service->PPPOEHostUniq);
    return;
  }
  if (!tags.ServiceNameMatched) {
    NetDebugPrint("CheckPassFlag = %x\n", 0);
    return;
  }
  BOOLEAN outOfPool = FALSE;
  if (!BindValue(tags.AcName, &config->ACName, &config->ACNameLength, &outOfPool)) {
    if (!outOfPool) NetDebugPrint("AC Name different with earlier record\n");
    return;
  }
  if (!BindValue(tags.AcCookie, reinterpret_cast<CHAR8 **>(&config->ACCookie), &config->ACCookieLength,
                 &outOfPool)) {
    if (!outOfPool) NetDebugPrint("AC Cookie different with earlier record\n");
    return;
  }
  // Has to precede PPPOE_Send_PADR, which takes its destination from AcMac. The same address is
  // later compared with the source of a PADS, PADT or session frame.
  memcpy(service->Peer->AcMac.Addr, frame + PPPOE_OFFSET_SOURCE, 6);
  service->PPPOEState = PPPOE_STATE_PADR_SENT;
  // A zero count makes PPPOE_Send_PADR take a new Host-Uniq, so the PADS must carry a different
  // value from the PADO just accepted.
  config->RetryCount = 0;
  PPPOE_Send_PADR(service);
}

// Handles the session confirmation. Frames that fail the tag checks are dropped with the state
// unchanged, a different service name ends the attempt, and a good frame opens the session and
// starts PPP.
VOID ReceivePads(PPPOE_SERVICE *service, const UINT8 *frame, UINTN length) {
  NetDebugPrint("PPPOE Receive PADS\n");
  PPPOE_CONFIG_DATA *config = service->Config;
  PPPOE_DISCOVERY_TAGS tags;
  if (EFI_ERROR(PppoeParseTags(frame, length, config->ServiceName, config->ServiceNameLength, &tags))) return;
  if (tags.ServiceNameCount > 1) NetDebugPrint("more than one service name received\n");
  if (tags.HostUniqWrongLength) {
    NetDebugPrint("Host-Uniq tag has wrong length: %d\n", tags.HostUniq.Length);
    return;
  }
  UINT16 sessionId = NetRead16(frame + PPPOE_OFFSET_SESSION_ID);
  if (!tags.HostUniq.Present || !tags.ServiceName.Present || (tags.ErrorName != nullptr && sessionId != 0)) return;
  if (!HostUniqMatches(service, tags.HostUniq)) {
    NetDebugPrint("wrong Host-Uniq: 0x%x\n", tags.HostUniq.Value[0]);
    return;
  }
  // A refusal by the access concentrator is logged but changes neither state nor failure reason,
  // so Discovery goes on waiting.
  if (tags.ErrorName != nullptr) {
    NetDebugPrint("ErrorType: %a\n", tags.ErrorName);
    return;
  }
  // An empty configured name accepts whichever service is named. When several names arrive, the
  // parser has kept the matching one if there was one: for "X" then "BIOS" with "BIOS" configured,
  // ServiceName is "BIOS" and the comparison passes.
  if (config->ServiceNameLength != 0 &&
      (tags.ServiceName.Length != config->ServiceNameLength ||
       memcmp(tags.ServiceName.Value, config->ServiceName, config->ServiceNameLength) != 0)) {
    NetDebugPrint("PADS names another service: session refused\n");
    PPPOE_Send_PADT(service);
    service->FailureReason = PPPOE_FAILURE_DISCOVERY;
    PPPOETerminate(service);
    return;
  }
  // Session id and state must be in place before PppLowerUp: PPPOE_Build_Session_Frame copies the
  // id into each PPP frame, and PPPOE_Receive_Session drops frames unless the state is SESSION and
  // the id agrees.
  memcpy(service->Peer->SessionId, frame + PPPOE_OFFSET_SESSION_ID, 2);
  service->PPPOEState = PPPOE_STATE_SESSION;
  // Both ethertypes: the session's frames and a PADT that ends it.
  EFI_STATUS status = ConfigureMnpFilter(service, 0);
  // A filter failure is logged and the session carries on.
  if (EFI_ERROR(status)) NetDebugPrint("Mnp Configuration Data Fail = %r\n", status);
  NetDebugPrint("PPPOE session %x established\n", sessionId);
  PppLowerUp(service->Engine);
}

// The dispatcher has already checked the sender and the state; here the session id must match too,
// so a PADT for an older session is ignored.
VOID ReceivePadt(PPPOE_SERVICE *service, const UINT8 *frame) {
  NetDebugPrint("PPPOEReceivePADT\n");
  if (memcmp(frame + PPPOE_OFFSET_SESSION_ID, service->Peer->SessionId, 2) != 0) return;
  NetDebugPrint("PPPOE session ended by the access concentrator (PADT)\n");
  // TERMINATED instead of SESSION keeps a later PPPOETerminate from sending a PADT back for a
  // session the other side has closed.
  service->PPPOEState = PPPOE_STATE_TERMINATED;
  // Also makes a further Discovery call on this service fail at its start.
  service->FailureReason = PPPOE_FAILURE_DISCOVERY;
  InvalidatePppoeSessionData();
  PppLowerDown(service->Engine);
}

}  // namespace

// Adds one tag behind those present and raises the length field. With 8 bytes used, a 4-byte value
// puts its tag at payload offset 8 and the field becomes 16. When the tag does not fit, the frame
// is left unchanged and EFI_ABORTED is returned. A zero length allows a null value.
EFI_STATUS PPPOE_Append_Tag(UINT8 *frame, UINT16 type, UINT16 length, const UINT8 *value) {
  UINT16 payload = NetRead16(frame + PPPOE_OFFSET_LENGTH);
  // The sum is formed in UINTN, as a 16-bit sum could wrap and pass the test. The 4 is the tag's
  // own type and length.
  if (static_cast<UINTN>(payload) + length + 4 > PPPOE_TAG_AREA_SIZE) return EFI_ABORTED;
  UINT8 *at = frame + PPPOE_OFFSET_PAYLOAD + payload;
  NetWrite16(at, type);
  NetWrite16(at + 2, length);
  if (length != 0) memcpy(at + 4, value, length);
  NetWrite16(frame + PPPOE_OFFSET_LENGTH, static_cast<UINT16>(payload + length + 4));
  return EFI_SUCCESS;
}

// The first PADI of a discovery takes a new Host-Uniq value; the timer's
// resends repeat it, so an offer that answers an earlier copy still counts.
VOID PPPOE_Send_PADI(PPPOE_SERVICE *service) {
  NetDebugPrint("PPPOE PADI\n");
  UINT8 *frame = NewDiscoveryFrame(service, kBroadcast, PPPOE_CODE_PADI);
  if (frame == nullptr) return;
  if (service->Config->RetryCount == 0) ++service->PPPOEHostUniq;
  PPPOE_CONFIG_DATA *config = service->Config;
  // Appended even when the name is empty: a PADI must carry a Service-Name tag, and a zero-length
  // one asks for any service.
  PPPOE_Append_Tag(frame, PPPOE_TAG_SERVICE_NAME, static_cast<UINT16>(config->ServiceNameLength),
                   reinterpret_cast<const UINT8 *>(config->ServiceName));
  AppendHostUniq(service, frame);
  PPPOE_Send_Frame(service, frame);
}

VOID PPPOE_Send_PADR(PPPOE_SERVICE *service) {
  NetDebugPrint("PPPOE PADR\n");
  UINT8 *frame = NewDiscoveryFrame(service, service->Peer->AcMac.Addr, PPPOE_CODE_PADR);
  if (frame == nullptr) return;
  PPPOE_CONFIG_DATA *config = service->Config;
  // Same rule as for the PADI: a first PADR takes a new value and a resend repeats it, so a PADS
  // answering an earlier copy still matches.
  if (config->RetryCount == 0) ++service->PPPOEHostUniq;
  if (config->ServiceNameLength != 0)
    PPPOE_Append_Tag(frame, PPPOE_TAG_SERVICE_NAME, static_cast<UINT16>(config->ServiceNameLength),
                     reinterpret_cast<const UINT8 *>(config->ServiceName));
  AppendHostUniq(service, frame);
  // The cookie goes back exactly as offered. If it does not fit, PPPOE_Append_Tag has left the
  // frame intact, so the PADR is still well formed and is sent without it.
  if (config->ACCookie != nullptr &&
      EFI_ERROR(PPPOE_Append_Tag(frame, PPPOE_TAG_AC_COOKIE, static_cast<UINT16>(config->ACCookieLength),
                                 config->ACCookie)))
    NetDebugPrint("AC-Cookie of %d bytes does not fit the PADR, left out\n", config->ACCookieLength);
  PPPOE_Send_Frame(service, frame);
}

// Needs AcMac and SessionId in the peer. No tag is added, so the length field stays 0 and the bare
// header is sent.
VOID PPPOE_Send_PADT(PPPOE_SERVICE *service) {
  NetDebugPrint("PPPOE PADT\n");
  UINT8 *frame = NewDiscoveryFrame(service, service->Peer->AcMac.Addr, PPPOE_CODE_PADT);
  if (frame == nullptr) return;
  memcpy(frame + PPPOE_OFFSET_SESSION_ID, service->Peer->SessionId, 2);
  PPPOE_Send_Frame(service, frame);
}

// Checks header and tag list and records the tags of interest as views. The views point into frame
// and die with it, so a value that must last has to be copied. On an error, tags may be partly
// filled and should not be used.
EFI_STATUS PppoeParseTags(const UINT8 *frame, UINTN length, const CHAR8 *serviceName, UINT32 serviceNameLength,
                          PPPOE_DISCOVERY_TAGS *tags) {
  memset(tags, 0, sizeof(*tags));
  if (length < PPPOE_HEADER_SIZE) {
    NetDebugPrint("Receive Discovery Packet Size Error\n");
    return EFI_INVALID_PARAMETER;
  }
  if (frame[PPPOE_OFFSET_VERSION_TYPE] != PPPOE_VERSION_TYPE) {
    NetDebugPrint("Wrong Type: 0x%x\n", frame[PPPOE_OFFSET_VERSION_TYPE]);
    NetDebugPrint("Packet is Invalid\n");
    return EFI_INVALID_PARAMETER;
  }
  UINT16 payload = NetRead16(frame + PPPOE_OFFSET_LENGTH);
  // Bytes beyond the named payload are allowed, and the walk below is bounded by the payload, so
  // padding is not read as tags.
  if (length < payload + PPPOE_HEADER_SIZE) {
    NetDebugPrint("Wrong Length: %d\n", payload);
    NetDebugPrint("Packet is Invalid\n");
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *at = frame + PPPOE_OFFSET_PAYLOAD;
  UINTN left = payload;
  while (left != 0) {
    if (left < 4) goto bad_tags;
    {
      UINT16 type = NetRead16(at);
      UINT16 tagLength = NetRead16(at + 2);
      // Ends the walk even with payload left; what follows the end tag is ignored.
      if (type == PPPOE_TAG_END_OF_LIST) {
        if (tagLength != 0) goto bad_tags;
        break;
      }
      // The check above guarantees at least 4 bytes, so the subtraction cannot wrap. With 10 bytes
      // left, a value of 6 fits and one of 7 makes the whole list invalid.
      if (tagLength > left - 4) goto bad_tags;
      PPPOE_TAG_VIEW view = {at + 4, tagLength, TRUE};
      switch (type) {
        case PPPOE_TAG_SERVICE_NAME:
          ++tags->ServiceNameCount;
          // Until a name matches, each later one replaces the last; after a match the view is
          // frozen. Without a match the view holds the final Service-Name tag.
          if (!tags->ServiceNameMatched) tags->ServiceName = view;
          if (!tags->ServiceNameMatched && tagLength == serviceNameLength &&
              (tagLength == 0 || memcmp(view.Value, serviceName, tagLength) == 0))
            tags->ServiceNameMatched = TRUE;
          break;
        case PPPOE_TAG_AC_NAME:
          tags->AcName = view;
          break;
        case PPPOE_TAG_AC_COOKIE:
          tags->AcCookie = view;
          break;
        case PPPOE_TAG_HOST_UNIQ:
          // The first Host-Uniq counts and repeats are skipped. This break leaves the switch, not
          // the loop, so the walk still steps over the tag.
          if (tags->HostUniq.Present) break;
          tags->HostUniq = view;
          if (tagLength != 4) tags->HostUniqWrongLength = TRUE;
          break;
        default:
          if (ErrorTagName(type) != nullptr && tags->ErrorName == nullptr) tags->ErrorName = ErrorTagName(type);
          break;
      }
      at += 4 + tagLength;
      left -= 4u + tagLength;
    }
  }
  return EFI_SUCCESS;

bad_tags:
  NetDebugPrint("Tags is Invalid\n");
  return EFI_INVALID_PARAMETER;
}

// Filters by packet code, addresses, session id and state before a handler sees the frame. It
// works on DiscoveryFrame, which Receive_PPPOE_Frame sets just for the duration of this call.
VOID PPPOE_Receive_Discovery(PPPOE_SERVICE *service) {
  NetDebugPrint("Receive Discovery Session\n");
  const UINT8 *frame = service->DiscoveryFrame;
  UINTN length = service->DiscoveryFrameLength;
  PPPOE_DISCOVERY_TAGS tags;
  // This pass checks form alone. The length 0xFFFFFFFF is beyond any 16-bit tag length, so no name
  // can match and the null pointer is not read.
  if (EFI_ERROR(PppoeParseTags(frame, length, nullptr, 0xFFFFFFFF, &tags))) return;
  const UINT8 *destination = frame + PPPOE_OFFSET_DESTINATION;
  const UINT8 *source = frame + PPPOE_OFFSET_SOURCE;
  UINT16 sessionId = NetRead16(frame + PPPOE_OFFSET_SESSION_ID);
  UINT8 code = frame[PPPOE_OFFSET_CODE];
  UINT16 expected = PPPOE_STATE_IDLE;
  switch (code) {
    case PPPOE_CODE_PADO:
      if (sessionId != 0) {
        NetDebugPrint("PADO with nonzero session id\n");
        return;
      }
      if (IsBroadcast(destination)) {
        NetDebugPrint("PADO Destion is broadcast address\n");
        return;
      }
      expected = PPPOE_STATE_PADI_SENT;
      break;
    case PPPOE_CODE_PADS:
    case PPPOE_CODE_PADT:
      if (IsBroadcast(destination)) {
        NetDebugPrint(code == PPPOE_CODE_PADS ? "PADO Destion is broadcast address\n"
                                              : "PADT Destion is broadcast address\n");
        return;
      }
      if (code == PPPOE_CODE_PADT && sessionId == 0) {
        NetDebugPrint("PADT with 0 session id\n");
        return;
      }
      // Only the access concentrator the PADR went to may answer or end it.
      if (memcmp(source, service->Peer->AcMac.Addr, 6) != 0) {
        NetDebugPrint("%a not from the access concentrator of the session, dropped\n",
                      code == PPPOE_CODE_PADS ? "PADS" : "PADT");
        return;
      }
      expected = code == PPPOE_CODE_PADS ? PPPOE_STATE_PADR_SENT : PPPOE_STATE_SESSION;
      break;
    default:
      NetDebugPrint("PPPOE Debug Message: unkown packet code 0x%x\n", code);
      return;
  }
  // Each code is valid in one state: PADO in PADI_SENT, PADS in PADR_SENT, PADT in SESSION. A
  // second offer that arrives after the PADR has gone out is therefore dropped here.
  if (service->PPPOEState != expected) {
    NetDebugPrint("State Error: %d\n", service->PPPOEState);
    return;
  }
  // The retry count restarts only where a frame is accepted (a PADO moves
  // on to the PADR), so a stream of offers that fail their checks cannot
  // keep a discovery alive.
  if (code == PPPOE_CODE_PADO)
    ReceivePado(service, frame, length);
  else if (code == PPPOE_CODE_PADS)
    ReceivePads(service, frame, length);
  else
    ReceivePadt(service, frame);
}

// Discovery: a completed discovery is reported as success; a failure
// reason ends the wait (EFI_TIMEOUT when no access concentrator answered).
EFI_STATUS EFIAPI Discovery(NET_PPPOE_PROTOCOL *, PPPOE_SERVICE *service) {
  NetDebugPrint("PPPOE Discovery Phase\n");
  if (service == nullptr || service->Mnp == nullptr) return EFI_INVALID_PARAMETER;
  // A failure reason left by an earlier attempt refuses the call before anything is sent; this
  // function does not clear it.
  if (service->FailureReason != PPPOE_FAILURE_NONE) {
    NetDebugPrint("Discovery fail\n");
    return EFI_UNSUPPORTED;
  }
  // State and count are set before sending: the state lets the PADO through the dispatcher, and
  // the zero count gives this discovery a new Host-Uniq.
  service->PPPOEState = PPPOE_STATE_PADI_SENT;
  service->Config->RetryCount = 0;
  PPPOE_Send_PADI(service);
  EFI_STATUS status = PppoeStartReceive(service);
  // Reception from an earlier call still exists and serves this one too, so the wait goes on.
  if (status == EFI_ALREADY_STARTED) {
    NetDebugPrint("EFI ALREADY STARTED\n");
  } else if (EFI_ERROR(status)) {
    NetDebugPrint("Receive arming failed = %r\n", status);
    service->PPPOEState = PPPOE_STATE_IDLE;
    return status;
  }
  // The loop has no limit of its own. State and failure reason change in event callbacks that run
  // at TPL_CALLBACK, so the caller must be running below that level or the wait would not end.
  for (;;) {
    if (service->PPPOEState == PPPOE_STATE_SESSION) return EFI_SUCCESS;
    if (service->FailureReason != PPPOE_FAILURE_NONE) {
      NetDebugPrint("Discovery fail\n");
      return service->TimedOut ? EFI_TIMEOUT : EFI_UNSUPPORTED;
    }
    gBS->Stall(kPollMicroseconds);
  }
}
