// PPPoE framing: session frames built for the PPP engine, transmission
// through the managed network, and reception with its checks before the
// discovery and session handlers.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "net_bytes.h"
#include "net_debug.h"
#include "ppp_engine.h"
#include "pppoe_service.h"

namespace {

// Upper limit on payload bytes dumped per frame; shorter payloads are dumped whole.
constexpr UINTN kLoggedPayload = 30;

// Keeps together what the managed network uses after Transmit returns. Token, TxData and Frame
// must stay in memory until completion, which is why they are in one pool block and not on the
// stack.
struct TransmitRecord {
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token;
  EFI_MANAGED_NETWORK_TRANSMIT_DATA TxData;
  UINT8 *Frame;
};

// Frees the frame, its transmit data, the event and the token once the
// managed network is done with them.
VOID EFIAPI PppoeTransmitCompleteNotify(EFI_EVENT event, VOID *context) {
  TransmitRecord *record = static_cast<TransmitRecord *>(context);
  if (EFI_ERROR(record->Token.Status)) NetDebugPrint("Mnp transmit completed with %r\n", record->Token.Status);
  FreePoolAndClear(&record->Frame);
  // The record goes last, since the token status and the frame pointer are read from it.
  gBS->CloseEvent(event);
  FreePoolAndClear(&record);
}

// Needs a length of at least PPPOE_HEADER_SIZE, or the payload subtraction wraps. Both callers
// meet this by adding the header size to the length field.
VOID LogFrame(const CHAR8 *what, const UINT8 *frame, UINTN length) {
  NetDebugPrint("%a: Protocol Type=%x, VersionType=%x, code=%02x, Session ID=%04x, Length=%04x\n", what,
                NetRead16(frame + PPPOE_OFFSET_ETHERTYPE), frame[PPPOE_OFFSET_VERSION_TYPE], frame[PPPOE_OFFSET_CODE],
                NetRead16(frame + PPPOE_OFFSET_SESSION_ID), NetRead16(frame + PPPOE_OFFSET_LENGTH));
  UINTN payload = length - PPPOE_HEADER_SIZE;
  // Authentication frames are not dumped: a PAP request holds the password
  // in the clear and a CHAP response a digest of it.
  if (NetRead16(frame + PPPOE_OFFSET_ETHERTYPE) == PPPOE_ETHERTYPE_SESSION && payload >= 2) {
    UINT16 protocol = NetRead16(frame + PPPOE_OFFSET_PAYLOAD);
    if (protocol == PPP_PROTOCOL_PAP || protocol == PPP_PROTOCOL_CHAP) return;
  }
  NetDebugDump(frame + PPPOE_OFFSET_PAYLOAD, payload < kLoggedPayload ? payload : kLoggedPayload);
}

// Runs when the receive token completes. The context is the block made by PppoeStartReceive, and
// its Receive pointer leads to Receive_PPPOE_Frame.
VOID EFIAPI PppoeReceiveNotify(EFI_EVENT, VOID *context) {
  PPPOE_RECEIVE_CONTEXT *receive = static_cast<PPPOE_RECEIVE_CONTEXT *>(context);
  PPPOE_SERVICE *service = receive->Service;
  service->LastRxToken = &receive->Token;
  // After an error, such as the abort caused by Cancel in PPPOE_Stop, there is no packet to
  // process, so RxData is tested before use.
  if (EFI_ERROR(receive->Token.Status) || receive->Token.Packet.RxData == nullptr) {
    NetDebugPrint("Mnp error, Status=%r.\n", receive->Token.Status);
    return;
  }
  receive->Receive(service, receive->Token.Packet.RxData);
}

}  // namespace

// Returns a zeroed frame with headers and PPP protocol filled in and room for pppPacketLength
// bytes at PPPOE_OFFSET_PPP_PACKET, which the caller fills. Null means the pool is exhausted. The
// caller owns the frame until it passes it to PPPOE_Send_Frame.
UINT8 *PPPOE_Build_Session_Frame(PPP_ENGINE *engine, const VOID *, UINT16 pppPacketLength, UINT16 pppProtocol) {
  UINTN size = static_cast<UINTN>(pppPacketLength) + PPPOE_OFFSET_PPP_PACKET;
  UINT8 *frame = static_cast<UINT8 *>(AllocZeroedPool(size));
  if (frame == nullptr) return nullptr;
  PPPOE_PEER *peer = engine->Peer;
  memcpy(frame + PPPOE_OFFSET_DESTINATION, peer->AcMac.Addr, 6);
  memcpy(frame + PPPOE_OFFSET_SOURCE, peer->OwnMac.Addr, 6);
  NetWrite16(frame + PPPOE_OFFSET_ETHERTYPE, PPPOE_ETHERTYPE_SESSION);
  frame[PPPOE_OFFSET_VERSION_TYPE] = PPPOE_VERSION_TYPE;
  frame[PPPOE_OFFSET_CODE] = PPPOE_CODE_SESSION;
  memcpy(frame + PPPOE_OFFSET_SESSION_ID, peer->SessionId, 2);
  // The PPPoE length counts the two protocol bytes as well: a 10-byte PPP packet gives 12.
  NetWrite16(frame + PPPOE_OFFSET_LENGTH, static_cast<UINT16>(size - PPPOE_HEADER_SIZE));
  NetWrite16(frame + PPPOE_OFFSET_PAYLOAD, pppProtocol);
  return frame;
}

// Takes ownership of the frame, which must come from pool: it is freed here on each failure and by
// the completion callback otherwise. Callers must not touch it afterwards. Success means the frame
// was queued, not that it has left.
EFI_STATUS PPPOE_Send_Frame(PPPOE_SERVICE *service, UINT8 *frame) {
  // The size sent comes from the frame's own length field, so a discovery frame allocated at full
  // size goes out just as far as its tags reach.
  UINTN length = NetRead16(frame + PPPOE_OFFSET_LENGTH) + PPPOE_HEADER_SIZE;
  LogFrame("PPPOE_Send_Frame", frame, length);
  TransmitRecord *record = static_cast<TransmitRecord *>(AllocZeroedPool(sizeof(TransmitRecord)));
  if (record == nullptr) {
    NetDebugPrint("EFI OUT OF RESOURCES1\n");
    FreePoolAndClear(&frame);
    return EFI_OUT_OF_RESOURCES;
  }
  record->Frame = frame;
  EFI_STATUS status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PppoeTransmitCompleteNotify, record,
                                       &record->Token.Event);
  // The managed network has not seen the record yet, so both blocks can be freed at once.
  if (EFI_ERROR(status)) {
    NetDebugPrint("Create Event Fail\n");
    FreePoolAndClear(&record->Frame);
    FreePoolAndClear(&record);
    return status;
  }
  UINT32 header = service->SnpMode.MediaHeaderSize;
  EFI_MANAGED_NETWORK_TRANSMIT_DATA &tx = record->TxData;
  // Null addresses with a nonzero HeaderLength tell the managed network that the buffer already
  // starts with a finished media header. DataLength excludes that header while the fragment
  // includes it: for a 60-byte frame and a 14-byte header they are 46 and 60.
  tx.DestinationAddress = nullptr;
  tx.SourceAddress = nullptr;
  tx.ProtocolType = 0;
  tx.DataLength = static_cast<UINT32>(length - header);
  tx.HeaderLength = static_cast<UINT16>(header);
  tx.FragmentCount = 1;
  tx.FragmentTable[0].FragmentLength = static_cast<UINT32>(length);
  tx.FragmentTable[0].FragmentBuffer = frame;
  record->Token.Packet.TxData = &tx;
  status = service->Mnp->Transmit(service->Mnp, &record->Token);
  // A token that was refused is not signalled, so the callback will not run and the cleanup has to
  // happen here. After success the record belongs to the callback.
  if (EFI_ERROR(status)) {
    NetDebugPrint("Mnp Transmit Fail\n");
    gBS->CloseEvent(record->Token.Event);
    FreePoolAndClear(&record->Frame);
    FreePoolAndClear(&record);
  }
  return status;
}

// Creates the one receive context of the service and queues its token. A context that exists
// already gives EFI_ALREADY_STARTED, which Discovery treats as usable; without this test a second
// token would be queued beside the first.
EFI_STATUS PppoeStartReceive(PPPOE_SERVICE *service) {
  if (service->ReceiveContext != nullptr) return EFI_ALREADY_STARTED;
  PPPOE_RECEIVE_CONTEXT *context = static_cast<PPPOE_RECEIVE_CONTEXT *>(AllocZeroedPool(sizeof(*context)));
  if (context == nullptr) return EFI_OUT_OF_RESOURCES;
  context->Receive = Receive_PPPOE_Frame;
  context->Service = service;
  EFI_STATUS status =
      gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PppoeReceiveNotify, context, &context->Token.Event);
  if (!EFI_ERROR(status)) {
    // Published before Receive because the token may complete right away, and Receive_PPPOE_Frame
    // queues the next receive through this pointer. It is taken back if Receive fails, so a later
    // call can try again.
    service->ReceiveContext = context;
    status = service->Mnp->Receive(service->Mnp, &context->Token);
    if (!EFI_ERROR(status)) return EFI_SUCCESS;
    service->ReceiveContext = nullptr;
    gBS->CloseEvent(context->Token.Event);
  }
  FreePoolAndClear(&context);
  return status;
}

// The frame is checked against the bytes that really arrived before any is
// copied: the PPPoE header and the payload its length field names must lie
// within the received data.
VOID Receive_PPPOE_Frame(PPPOE_SERVICE *service, EFI_MANAGED_NETWORK_RECEIVE_DATA *rx) {
  NetDebugPrint("PPPOE Input Frame\n");
  const UINT8 *data = static_cast<const UINT8 *>(rx->PacketData);
  UINTN received = rx->DataLength;
  UINT8 *frame = nullptr;
  UINTN length = 0;
  // PacketData starts after the Ethernet header, so the PPPoE header is the minimum here. The
  // addresses are delivered as separate pointers and are needed to rebuild the header.
  if (data == nullptr || received < PPPOE_HEADER_SIZE - PPPOE_ETHERNET_HEADER_SIZE ||
      rx->DestinationAddress == nullptr || rx->SourceAddress == nullptr) {
    NetDebugPrint("Receive frame of %d bytes is too short, dropped\n", received);
  } else {
    UINT16 payload = NetRead16(data + 4);
    // Size of the rebuilt frame, Ethernet header included. Short frames arrive padded: for a
    // 12-byte payload in 46 received bytes, the 6-byte PPPoE header and the 12 bytes are copied
    // and the padding is left behind.
    length = static_cast<UINTN>(payload) + PPPOE_HEADER_SIZE;
    if (payload + (PPPOE_HEADER_SIZE - PPPOE_ETHERNET_HEADER_SIZE) > received) {
      NetDebugPrint("Receive frame names %d payload bytes, %d arrived: dropped\n", payload, received);
    } else {
      frame = static_cast<UINT8 *>(AllocZeroedPool(length));
      if (frame == nullptr) {
        NetDebugPrint("EFI OUT OF RESOURCES\n");
        gBS->SignalEvent(rx->RecycleEvent);
        return;
      }
      memcpy(frame + PPPOE_OFFSET_DESTINATION, rx->DestinationAddress, 6);
      memcpy(frame + PPPOE_OFFSET_SOURCE, rx->SourceAddress, 6);
      NetWrite16(frame + PPPOE_OFFSET_ETHERTYPE, rx->ProtocolType);
      memcpy(frame + PPPOE_ETHERNET_HEADER_SIZE, data, length - PPPOE_ETHERNET_HEADER_SIZE);
    }
  }
  // Read before the recycle event is signalled, because rx and its buffers go back to the managed
  // network at that point. From here on the private copy is used.
  UINT16 etherType = rx->ProtocolType;
  gBS->SignalEvent(rx->RecycleEvent);
  if (frame != nullptr) {
    LogFrame("Receive_PPPOE_Frame", frame, length);
    if (etherType == PPPOE_ETHERTYPE_DISCOVERY) {
      // Lent to the discovery code for this call and cleared again, since the frame is freed
      // below. Handlers have to copy what they want to keep.
      service->DiscoveryFrame = frame;
      service->DiscoveryFrameLength = length;
      PPPOE_Receive_Discovery(service);
      service->DiscoveryFrame = nullptr;
      service->DiscoveryFrameLength = 0;
    } else if (etherType == PPPOE_ETHERTYPE_SESSION) {
      PPPOE_Receive_Session(service, frame, length);
    }
    FreePoolAndClear(&frame);
  }
  // Queues the same token and event again after the frame is done with, so frames are handled one
  // at a time. PPPOE_Stop clears ReceiveContext, in which case nothing is queued.
  if (service->ReceiveContext != nullptr) {
    EFI_STATUS status = service->Mnp->Receive(service->Mnp, &service->ReceiveContext->Token);
    if (EFI_ERROR(status)) NetDebugPrint("Mnp Receive = %r: reception ends\n", status);
  }
}

// Passes a frame to PPP when version, code, state, session id and both addresses fit the open
// session; otherwise it is dropped without an answer. The order puts the length checks first, as
// the later ones read header fields.
VOID PPPOE_Receive_Session(PPPOE_SERVICE *service, UINT8 *frame, UINTN length) {
  NetDebugPrint("Receive Session Phase\n");
  if (length <= 19) {
    NetDebugPrint("Receive Discovery Packet Size Error\n");
    return;
  }
  if (frame[PPPOE_OFFSET_VERSION_TYPE] != PPPOE_VERSION_TYPE ||
      length < NetRead16(frame + PPPOE_OFFSET_LENGTH) + PPPOE_HEADER_SIZE) {
    NetDebugPrint("Packet is Invalid\n");
    return;
  }
  if (frame[PPPOE_OFFSET_CODE] != PPPOE_CODE_SESSION) {
    NetDebugPrint("Session stage packet with non-0 code\n");
    return;
  }
  // The state is tested as well as the id, because SessionId keeps its bytes after a session has
  // ended and would still match.
  if (service->PPPOEState != PPPOE_STATE_SESSION ||
      memcmp(frame + PPPOE_OFFSET_SESSION_ID, service->Peer->SessionId, 2) != 0) {
    NetDebugPrint("Session id is no match\n");
    return;
  }
  if (memcmp(frame + PPPOE_OFFSET_SOURCE, service->Peer->AcMac.Addr, 6) != 0) {
    NetDebugPrint("Packet not from expected server\n");
    return;
  }
  if (memcmp(frame + PPPOE_OFFSET_DESTINATION, service->Peer->OwnMac.Addr, 6) != 0) {
    NetDebugPrint("Packet is not directly for us\n");
    return;
  }
  ++service->SessionFrameCount;
  PPP_Frame_Dispatch(service->Engine, frame, length);
}
