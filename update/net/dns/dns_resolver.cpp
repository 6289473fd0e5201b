// NET_DNS_PROTOCOL: a UDP4 child towards the DNS server, one A query per
// GetIPbyName with an id and a source port from the platform's random
// number source, and waits bounded by the firmware's timer and Stall.
#include "driver_runtime.h"
#include "dns_message.h"
#include "net_client.h"
#include "net_debug.h"
#include "net_dns_protocol.h"
#include "net_random.h"
#include "update_servers.h"
#include "uefi/protocols/service_binding.h"

// Looks up host names through a firmware UDP4 child and leaves the address found in
// gUpdateServerAddress. The order is DNSInit, DNSConnect, then lookups: the first copies the
// client and server addresses from these globals into a new context, the second opens and
// configures the child, and a lookup sends a query and waits for the reply. Notifies set flags in
// the pack while WaitFor polls the child. One context is current at a time; DNSInit and
// DnsTeardown free it, and pointers to it are dead from then on.
EFI_IPv4_ADDRESS gDnsClientAddress;
EFI_IPv4_ADDRESS gDnsServerAddress;
EFI_IPv4_ADDRESS gUpdateServerAddress;

namespace {

constexpr UINT16 kDnsPort = 53;
constexpr UINT64 kWaitTimeout = 10 * 10000000ULL;  // 10 s, in 100 ns units
constexpr UINTN kPollStall = 1000;                 // microseconds between polls
constexpr UINTN kPortTries = 8;

// The context the last DNSInit made; the next DNSInit or the teardown ends it.
DNS_CONTEXT *gCurrentContext;

// Each token's event carries its pack, the timer its flag: no notify reaches
// through module state that a teardown has freed.
VOID EFIAPI UdpTransmitCompleteNotify(EFI_EVENT, VOID *pack) { static_cast<UDP4_PACK *>(pack)->TxFlag = 1; }
VOID EFIAPI UdpReceiveCompleteNotify(EFI_EVENT, VOID *pack) { static_cast<UDP4_PACK *>(pack)->RxFlag = 1; }
VOID EFIAPI UDP_TimeoutNotify(EFI_EVENT, VOID *flag) { *static_cast<volatile BOOLEAN *>(flag) = TRUE; }

// Closes the pack's UDP4 protocol and child, then its events (the child's
// reset ends pending tokens, whose events must still exist then).
VOID UDP4_Close(UDP4_PACK *pack, EFI_HANDLE imageHandle) {
  NetDebugPrint("Debug: Close UDP4 Protocol\n");
  if (pack->UdpInstanceHandle != nullptr) {
    if (pack->Udp4 != nullptr) {
      // A null configuration resets the child and aborts its pending tokens. Their notifies may
      // still write the flags in pack, so FreeContext frees the pack only after this function has
      // returned.
      pack->Udp4->Configure(pack->Udp4, nullptr);
      EFI_STATUS status = gBS->CloseProtocol(pack->UdpInstanceHandle, &EFI_UDP4_PROTOCOL_GUID, imageHandle,
                                             pack->UdpInstanceHandle);
      NetDebugPrint("gBS->CloseProtocol(Udp4) = %r\n", status);
    }
    NetDebugPrint("Debug: Destroy child\n");
    EFI_STATUS status = pack->UdpServiceBinding->DestroyChild(pack->UdpServiceBinding, pack->UdpInstanceHandle);
    NetDebugPrint("UdpSb->DestroyChild() = %r\n", status);
    // Cleared so that a second close does nothing: DNSConnect closes after a failure, and
    // FreeContext closes the same pack again later.
    pack->UdpInstanceHandle = nullptr;
    pack->Udp4 = nullptr;
  }
  if (pack->TransmitToken.Event != nullptr) gBS->CloseEvent(pack->TransmitToken.Event);
  if (pack->ReceiveToken.Event != nullptr) gBS->CloseEvent(pack->ReceiveToken.Event);
  pack->TransmitToken.Event = nullptr;
  pack->ReceiveToken.Event = nullptr;
}

// Frees a context with its UDP4 child and its records.
VOID FreeContext(DNS_CONTEXT *context) {
  // DNSInit and DnsTeardown call this even when no context has been made yet.
  if (context == nullptr) return;
  if (context->Pack != nullptr) {
    UDP4_Close(context->Pack, context->ImageHandle);
    RuntimeFree(context->Pack);
  }
  RuntimeFree(context->Session);
  RuntimeFree(context->Udp4CfgData);
  RuntimeFree(context);
}

// Leaves UdpInstanceHandle or Udp4 null for the step that failed, so the UDP4_Close that
// DNSConnect runs afterwards undoes just what succeeded. Expects no child in the pack on entry, as
// a handle already set would make CreateChild reuse it.
EFI_STATUS UDP4_Open(DNS_CONTEXT *context) {
  UDP4_PACK *pack = context->Pack;
  NetDebugPrint("Locate Udp4 Binding Protocol\n");
  EFI_STATUS status = gBS->HandleProtocol(context->Device, &EFI_UDP4_SERVICE_BINDING_PROTOCOL_GUID,
                                          reinterpret_cast<VOID **>(&pack->UdpServiceBinding));
  if (EFI_ERROR(status) || pack->UdpServiceBinding == nullptr) {
    NetDebugPrint("Locate Udp4 Binding Protocol Fail\n");
    return EFI_ERROR(status) ? status : EFI_UNSUPPORTED;
  }
  NetDebugPrint("Create Udp Instance\n");
  status = pack->UdpServiceBinding->CreateChild(pack->UdpServiceBinding, &pack->UdpInstanceHandle);
  if (EFI_ERROR(status)) {
    NetDebugPrint("Create Udp Instance Fail\n");
    pack->UdpInstanceHandle = nullptr;
    return status;
  }
  NetDebugPrint("Udp4pack->UdpInstanceHandle=%x\n", pack->UdpInstanceHandle);
  NetDebugPrint("Open Udp Protocol\n");
  status = gBS->OpenProtocol(pack->UdpInstanceHandle, &EFI_UDP4_PROTOCOL_GUID, reinterpret_cast<VOID **>(&pack->Udp4),
                             context->ImageHandle, pack->UdpInstanceHandle, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(status)) {
    NetDebugPrint("Open Udp Protocol Fail Status = %r\n", status);
    pack->Udp4 = nullptr;
  }
  return status;
}

// Makes the two token events, with the pack as their context. If the second one fails, the first
// stays in its token and is closed by UDP4_Close in DNSConnect.
EFI_STATUS UDP4_InitInstance(UDP4_PACK *pack) {
  NetDebugPrint("Initialize UDP4 Instance Data\n");
  EFI_STATUS status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, pack->TransmitNotify, pack,
                                       &pack->TransmitToken.Event);
  if (EFI_ERROR(status)) {
    NetDebugPrint("CreateEvent TransmitCallback error, Status = %r\n", status);
    return status;
  }
  status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, pack->ReceiveNotify, pack, &pack->ReceiveToken.Event);
  if (EFI_ERROR(status)) {
    NetDebugPrint("CreateEvent ReceiveCallback error, Status = %r\n", status);
    return status;
  }
  pack->ReceiveToken.Status = EFI_NOT_READY;
  return EFI_SUCCESS;
}

// Configures the child towards the server from a random source port; a
// port already in use is drawn again.
EFI_STATUS UDP4_ConfigureDns(DNS_CONTEXT *context) {
  UDP4_PACK *pack = context->Pack;
  NetDebugPrint("Configure UDP4 Instance\n");
  EFI_UDP4_CONFIG_DATA *config = static_cast<EFI_UDP4_CONFIG_DATA *>(RuntimeAllocZeroed(sizeof(EFI_UDP4_CONFIG_DATA)));
  if (config == nullptr) return EFI_OUT_OF_RESOURCES;
  context->Udp4CfgData = config;
  // The fields left at zero count as well: AllowDuplicatePort stays FALSE, which makes Configure
  // refuse a port in use, and UseDefaultAddress stays FALSE, so the station address given here is
  // the one used.
  config->AcceptBroadcast = TRUE;
  config->TimeToLive = 64;
  config->StationAddress = pack->StationAddress;
  config->SubnetMask = pack->SubnetMask;
  config->RemoteAddress = pack->ServerAddress;
  config->RemotePort = pack->RemotePort;
  const UINT8 *m = pack->SubnetMask.Addr;
  NetDebugPrint("SubnetMask = %d.%d.%d.%d \n", m[0], m[1], m[2], m[3]);
  EFI_STATUS status = EFI_ACCESS_DENIED;
  // Configure returns EFI_ACCESS_DENIED for a port that is taken, and only that result draws
  // again. The start value lets the loop run the first time; after eight refusals it is still an
  // error and is returned as such.
  for (UINTN i = 0; i < kPortTries && status == EFI_ACCESS_DENIED; ++i) {
    UINT8 random[2];
    status = NetRandomBytes(random, sizeof(random));
    if (EFI_ERROR(status)) {
      NetDebugPrint("DNS: no random number source - %r\n", status);
      return status;
    }
    // Maps two random bytes onto the dynamic ports 49152 to 65535. Bytes 0x12 0x34 make 4660,
    // hence port 53812. As 65536 is a multiple of 16384, each port is equally likely.
    config->StationPort = static_cast<UINT16>(49152 + (((random[0] << 8) | random[1]) % 16384));
    status = pack->Udp4->Configure(pack->Udp4, config);
  }
  if (EFI_ERROR(status)) {
    NetDebugPrint("UDP Configure Fail\n");
    return status;
  }
  context->Session->SourceAddress = pack->StationAddress;
  context->Session->DestinationAddress = pack->ServerAddress;
  context->Session->DestinationPort = kDnsPort;
  return EFI_SUCCESS;
}

// Adds the caller's routes to the child. An empty table is accepted, but a count without a table
// is not. The first failure ends the loop; routes already added go when DNSConnect closes the
// child.
EFI_STATUS UDP4_AddRoutes(DNS_CONTEXT *context) {
  EFI_IP4_IPCONFIG_DATA *routes = context->Routes;
  NetDebugPrint("DNS Route\n");
  NetDebugPrint("RouteTableSize=%x\n", routes->RouteTableSize);
  if (routes->RouteTableSize != 0 && routes->RouteTable == nullptr) return EFI_INVALID_PARAMETER;
  for (UINT32 i = 0; i < routes->RouteTableSize; ++i) {
    EFI_IP4_ROUTE_TABLE *entry = &routes->RouteTable[i];
    const UINT8 *g = entry->GatewayAddress.Addr;
    // A zero gateway names no next hop, so the entry is passed over.
    if ((g[0] | g[1] | g[2] | g[3]) == 0) continue;
    NetDebugPrint("GatewayAddress[%x]=%d.%d.%d.%d\n", i, g[0], g[1], g[2], g[3]);
    // FALSE means add; TRUE would delete the route.
    EFI_STATUS status = context->Pack->Udp4->Routes(context->Pack->Udp4, FALSE, &entry->SubnetAddress,
                                                    &entry->SubnetMask, &entry->GatewayAddress);
    if (EFI_ERROR(status)) {
      NetDebugPrint("Udp Add Route Fail, Status = %r\n", status);
      return status;
    }
  }
  return EFI_SUCCESS;
}

// Polls the child until `done` or 10 s of the firmware's timer; EFI_TIMEOUT then.
template <typename Done>
EFI_STATUS WaitFor(UDP4_PACK *pack, Done done) {
  EFI_EVENT timer = nullptr;
  // Lives in this stack frame, so the timer must be closed before the return: a later notify would
  // write into memory no longer in use.
  volatile BOOLEAN timedOut = FALSE;
  EFI_STATUS status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, UDP_TimeoutNotify,
                                       const_cast<BOOLEAN *>(&timedOut), &timer);
  if (EFI_ERROR(status)) {
    NetDebugPrint("Create Time Event fail = %r\n", status);
    return status;
  }
  // The limit starts anew for each wait, so one lookup can take about 10 s to send and another 10
  // s to receive. If the timer cannot be set, the loop is skipped and the error returned.
  status = gBS->SetTimer(timer, TimerRelative, kWaitTimeout);
  while (!EFI_ERROR(status) && !done()) {
    pack->Udp4->Poll(pack->Udp4);
    // Tested again after the poll, so a completion that the poll itself brought in wins over a
    // timeout reached at the same moment.
    if (done()) break;
    if (timedOut) {
      status = EFI_TIMEOUT;
      break;
    }
    gBS->Stall(kPollStall);
  }
  gBS->SetTimer(timer, TimerCancel, 0);
  gBS->CloseEvent(timer);
  return status;
}

// Sends the query and does not return while the driver may still use it. The fragment table points
// at the caller's buffer without a copy, and that buffer is on QueryName's stack. The result is
// that of the wait if it failed, otherwise the token's own status.
EFI_STATUS UDPTransmit(DNS_CONTEXT *context, UINT8 *query, UINTN length) {
  UDP4_PACK *pack = context->Pack;
  NetDebugPrint("DNS TransferData = ");
  NetDebugDump(query, length);
  // Without session data the datagram goes to the remote address and port set by Configure.
  pack->TxData.UdpSessionData = nullptr;
  pack->TxData.GatewayAddress = nullptr;
  pack->TxData.DataLength = static_cast<UINT32>(length);
  pack->TxData.FragmentCount = 1;
  pack->TxData.FragmentTable[0].FragmentLength = static_cast<UINT32>(length);
  pack->TxData.FragmentTable[0].FragmentBuffer = query;
  pack->TransmitToken.Packet.TxData = &pack->TxData;
  // EFI_NOT_READY marks the token as pending. The wait ends when either the flag or this status
  // changes, so it must be set before Transmit, which may complete the token at once.
  pack->TransmitToken.Status = EFI_NOT_READY;
  pack->TxFlag = 0;
  NetDebugPrint("Udp4Pack->TxData.DataLength = %d\n", length);
  EFI_STATUS status = pack->Udp4->Transmit(pack->Udp4, &pack->TransmitToken);
  if (EFI_ERROR(status)) return status;
  status = WaitFor(pack, [pack]() { return pack->TxFlag != 0 || pack->TransmitToken.Status != EFI_NOT_READY; });
  if (EFI_ERROR(status)) {
    // Takes the token back from the driver; without this it could still read the query after the
    // caller's buffer is gone.
    pack->Udp4->Cancel(pack->Udp4, &pack->TransmitToken);
    return status;
  }
  pack->TxFlag = 0;
  return pack->TransmitToken.Status;
}

// Posts one receive and waits for it. Success means only that the token completed: QueryName still
// has to check the token's own status and hand RxData back to the driver.
EFI_STATUS UDPReceive(UDP4_PACK *pack) {
  NetDebugPrint("UDPReceive()\n");
  pack->ReceiveToken.Status = EFI_NOT_READY;
  pack->ReceiveToken.Packet.RxData = nullptr;
  pack->RxFlag = 0;
  EFI_STATUS status = pack->Udp4->Receive(pack->Udp4, &pack->ReceiveToken);
  if (EFI_ERROR(status)) {
    NetDebugPrint("DNSReceive failed: %r\n", status);
    return status;
  }
  status = WaitFor(pack, [pack]() { return pack->RxFlag != 0 || pack->ReceiveToken.Status != EFI_NOT_READY; });
  // The token is reused by the next lookup, so it must not stay queued after a failed wait.
  if (EFI_ERROR(status)) pack->Udp4->Cancel(pack->Udp4, &pack->ReceiveToken);
  return status;
}

// On success the handle array comes from pool, and the caller has to free it.
EFI_STATUS EFIAPI DNSDeviceHandle(NET_DNS_PROTOCOL *, UINTN *count, EFI_HANDLE **handles) {
  if (count == nullptr || handles == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = gBS->LocateHandleBuffer(ByProtocol, &EFI_UDP4_SERVICE_BINDING_PROTOCOL_GUID, nullptr, count,
                                              handles);
  if (EFI_ERROR(status)) NetDebugPrint("DNS : Locate Handle Buffer = %r\n", status);
  return status;
}

// Builds a context without touching the network. The client and server globals must be set
// beforehand, since their values are copied here and later changes do not reach the context. The
// earlier context is freed even if this call then fails, in which case *out is not written.
EFI_STATUS EFIAPI DNSInit(NET_DNS_PROTOCOL *This, DNS_CONTEXT **out, EFI_IPv4_ADDRESS *mask) {
  NetDebugPrint("DNS Init Start\n");
  if (This == nullptr || out == nullptr || mask == nullptr) return EFI_INVALID_PARAMETER;
  // A new context replaces the current one, which ends with its UDP4 child.
  FreeContext(gCurrentContext);
  gCurrentContext = nullptr;
  DNS_CONTEXT *context = static_cast<DNS_CONTEXT *>(RuntimeAllocZeroed(sizeof(DNS_CONTEXT)));
  if (context == nullptr) {
    NetDebugPrint("Allocate memory fail\n");
    return EFI_OUT_OF_RESOURCES;
  }
  context->Pack = static_cast<UDP4_PACK *>(RuntimeAllocZeroed(sizeof(UDP4_PACK)));
  context->Session = static_cast<EFI_UDP4_SESSION_DATA *>(RuntimeAllocZeroed(sizeof(EFI_UDP4_SESSION_DATA)));
  if (context->Pack == nullptr || context->Session == nullptr) {
    // The context is not yet current here, so gCurrentContext stays null and nothing frees it
    // twice.
    FreeContext(context);
    return EFI_OUT_OF_RESOURCES;
  }
  UDP4_PACK *pack = context->Pack;
  pack->TransmitNotify = UdpTransmitCompleteNotify;
  pack->ReceiveNotify = UdpReceiveCompleteNotify;
  pack->RemotePort = kDnsPort;
  pack->StationAddress = gDnsClientAddress;
  pack->SubnetMask = *mask;
  pack->ServerAddress = gDnsServerAddress;
  context->ImageHandle = This->ImageHandle;
  context->ProtocolHandle = This->ProtocolHandle;
  gCurrentContext = context;
  *out = context;
  return EFI_SUCCESS;
}

// Opens, prepares and configures the child in that order, then adds the routes if there are any.
// Each step runs only if the one before it succeeded, and a failure at any of them closes the
// child. The context itself survives, so the call can be repeated with another device.
EFI_STATUS EFIAPI DNSConnect(NET_DNS_PROTOCOL *, EFI_HANDLE device, EFI_IP4_IPCONFIG_DATA *routes,
                             DNS_CONTEXT *context) {
  if (device == nullptr) return EFI_ABORTED;
  if (context == nullptr || context->Pack == nullptr) return EFI_INVALID_PARAMETER;
  NetDebugPrint("DNS Connect start\n");
  NetDebugPrint("Open UDP4 Protocol\n");
  NetDebugPrint("DeviceHandle=%x\n", device);
  // A repeated connect drops the earlier child first; UDP4_Open would otherwise overwrite the
  // handle and protocol pointer needed to close it.
  if (context->Pack->UdpInstanceHandle != nullptr) UDP4_Close(context->Pack, context->ImageHandle);
  context->Routes = routes;
  context->Device = device;
  EFI_STATUS status = UDP4_Open(context);
  if (EFI_ERROR(status)) {
    NetDebugPrint("Open Udp4 Protocol Fail\n");
  } else if (EFI_ERROR(status = UDP4_InitInstance(context->Pack))) {
    NetDebugPrint("InitializeInstanceData() error, close events\n");
    NetDebugPrint("Initialize UDP4 Instance Data Fail\n");
  } else if (EFI_ERROR(status = UDP4_ConfigureDns(context))) {
    NetDebugPrint("Configure UDP4 Instance Fail\n");
  } else if (routes != nullptr && EFI_ERROR(status = UDP4_AddRoutes(context))) {
    NetDebugPrint("DNS add route table fail\n");
  }
  if (EFI_ERROR(status)) {
    UDP4_Close(context->Pack, context->ImageHandle);
    return status;
  }
  UDP4_PACK *pack = context->Pack;
  // Reads the configuration back from the driver, so the session records the source port actually
  // in use.
  status = pack->Udp4->GetModeData(pack->Udp4, context->Udp4CfgData, nullptr, nullptr, nullptr);
  if (EFI_ERROR(status)) {
    UDP4_Close(pack, context->ImageHandle);
    return status;
  }
  context->Session->SourcePort = context->Udp4CfgData->StationPort;
  NetDebugPrint("DNSptr->Udp4CfgData->StationPort=%d\n", context->Udp4CfgData->StationPort);
  return EFI_SUCCESS;
}

// One query for `name` and the check of its answer; `member` names the
// caller in the log.
EFI_STATUS QueryName(DNS_CONTEXT *context, const CHAR8 *name, const CHAR8 *member) {
  // Udp4 is set by DNSConnect and cleared by UDP4_Close, so a lookup before connecting, or after a
  // failed connect, ends here.
  if (context == nullptr || context->Pack == nullptr || context->Pack->Udp4 == nullptr) return EFI_NOT_STARTED;
  UDP4_PACK *pack = context->Pack;
  UINT8 random[2];
  EFI_STATUS status = NetRandomBytes(random, sizeof(random));
  if (EFI_ERROR(status)) {
    NetDebugPrint("DNS: no random number source - %r\n", status);
    return status;
  }
  // A new id for each query lets DNS_CheckAnswer turn away a late reply to an earlier one.
  context->TransactionId = static_cast<UINT16>((random[0] << 8) | random[1]);
  NetDebugPrint("%a TransactionID = %X\n", member, context->TransactionId);
  UINT8 query[DNS_QUERY_MAX];
  UINTN length = 0;
  status = DnsBuildQuery(name, context->TransactionId, query, &length);
  if (EFI_ERROR(status)) {
    NetDebugPrint("DNS: the name is longer than a query holds\n");
    return status;
  }
  status = UDPTransmit(context, query, length);
  if (EFI_ERROR(status)) {
    NetDebugPrint("DNSTransmit Fail\n");
    return status;
  }
  NetDebugPrint("DNS Receive\n");
  status = UDPReceive(pack);
  if (EFI_ERROR(status)) {
    NetDebugPrint("DNS Receive Fail: %r\n", status);
    return status;
  }
  pack->RxFlag = 0;
  // The wait also ends when the token completes with an error, for instance an ICMP one, and then
  // there is no datagram to read.
  if (EFI_ERROR(pack->ReceiveToken.Status)) {
    NetDebugPrint("Fail x\n");
    return pack->ReceiveToken.Status;
  }
  EFI_UDP4_RECEIVE_DATA *rx = pack->ReceiveToken.Packet.RxData;
  if (rx == nullptr) return DNS_ANSWER_UNUSABLE;
  // The answer in one piece (the driver may hand it in fragments).
  UINT8 answer[512];
  UINTN size = 0;
  // Gathers the fragments into one array, as DNS_CheckAnswer works with offsets from the start of
  // the message. 512 bytes is the limit RFC 1035 sets for UDP messages; bytes past it are dropped,
  // and the checks then see the shortened size.
  for (UINT32 i = 0; i < rx->FragmentCount && size < sizeof(answer); ++i) {
    const UINT8 *bytes = static_cast<const UINT8 *>(rx->FragmentTable[i].FragmentBuffer);
    for (UINT32 j = 0; j < rx->FragmentTable[i].FragmentLength && size < sizeof(answer); ++j) answer[size++] = bytes[j];
  }
  // Gives the buffers back to the driver. It has to follow the copy, as the fragments may be
  // reused from here on, and it comes before the check so that each outcome below releases them.
  gBS->SignalEvent(rx->RecycleSignal);
  NetDebugPrint("RxData size = %d\n", size);
  NetDebugPrint("RxData = ");
  NetDebugDump(answer, size);
  UINT8 address[4];
  status = DNS_CheckAnswer(answer, size, query, length, address);
  // Any other result leaves the earlier address in gUpdateServerAddress, so callers must look at
  // the returned status before using it. DNS_ANSWER_UNUSABLE passes an EFI_ERROR test, so compare
  // with DNS_ANSWER_FOUND.
  if (status == DNS_ANSWER_FOUND)
    for (UINTN i = 0; i < 4; ++i) gUpdateServerAddress.Addr[i] = address[i];
  return status;
}

EFI_STATUS EFIAPI GetIPbyName(NET_DNS_PROTOCOL *, DNS_CONTEXT *context, const CHAR8 *name) {
  return QueryName(context, name, "DNS_GetIPbyName");
}

// The same lookup for the configured download server; it writes to the same global, so its result
// replaces that of an earlier GetIPbyName.
EFI_STATUS EFIAPI GetIdxIPbyName(NET_DNS_PROTOCOL *, DNS_CONTEXT *context) {
  return QueryName(context, gUpdateDownloadServerName, "DNS_GetIdxIPbyName");
}

}  // namespace

// Ends the current context with its child and events, then clears the three addresses. A client
// and a server address have to be set again before the next DNSInit, which would otherwise copy
// zeros.
VOID DnsTeardown() {
  FreeContext(gCurrentContext);
  gCurrentContext = nullptr;
  gDnsClientAddress = {};
  gDnsServerAddress = {};
  gUpdateServerAddress = {};
}

// DNSInit copies This->ImageHandle and This->ProtocolHandle into each context, and the image
// handle later serves as the agent for OpenProtocol and CloseProtocol. The null handles therefore
// have to be filled in before the first DNSInit.
NET_DNS_PROTOCOL gNetDnsProtocol = {nullptr,     nullptr,    DNSDeviceHandle, DNSInit,
                                    DNSConnect, GetIPbyName, GetIdxIPbyName};
