// The HTTP client's TCP4 connection: child, tokens, configuration, routes,
// connect, transmit, receive and close. Every wait polls TCP4 and is bounded
// by polls counted after a Stall, so it ends with or without a clock.
#include "driver_runtime.h"
#include "http_internal.h"
#include "net_debug.h"
#include "uefi/protocols/service_binding.h"

namespace {

// This stall turns the pass counts below into time. A change here must go along with the divisor
// 50 in each of them.
constexpr UINTN kIdleStall = 50;                     // microseconds after a poll that found nothing
// Gives 400000 passes of at least 50 microseconds. Being longer than ConnectionTimeout, it
// normally lets TCP4 report its own failure first.
constexpr UINTN kConnectPolls = 20 * 1000000 / 50;   // 20 s: beyond the configured 15 s time-out
constexpr UINTN kTransmitPolls = 30 * 1000000 / 50;  // 30 s
constexpr UINTN kClosePolls = 5 * 1000000 / 50;      // 5 s
// Counted afresh for each segment, so a slow download goes on for as long as data keeps arriving.
constexpr UINTN kIdlePolls = 30 * 1000000 / 50;      // 30 s without a received byte

// Each event carries its connection, so the flags set are always the
// connection's own (the second connection's as well).
VOID EFIAPI TcpConnectDone(EFI_EVENT, VOID *connection) { static_cast<TCP4_CONNECTION *>(connection)->ConnectDone = 1; }
// These callbacks run when a token finishes, whether it succeeded or failed. The flag says only
// that it ended, and the outcome is in the token's Status.
VOID EFIAPI TcpTransmitDone(EFI_EVENT, VOID *connection) {
  static_cast<TCP4_CONNECTION *>(connection)->TransmitDone = 1;
}
VOID EFIAPI TcpReceiveDone(EFI_EVENT, VOID *connection) { static_cast<TCP4_CONNECTION *>(connection)->ReceiveDone = 1; }
VOID EFIAPI TcpCloseDone(EFI_EVENT, VOID *connection) { static_cast<TCP4_CONNECTION *>(connection)->CloseDone = 1; }

// Polls until *flag is set or `polls` idle passes went by.
BOOLEAN WaitFlag(TCP4_CONNECTION *connection, volatile UINT8 *flag, UINTN polls) {
  // The flag is volatile because a callback sets it behind the loop's back. It is tested before
  // the count, so a completion during the last stall still counts. The caller must run below
  // TPL_CALLBACK, or the callbacks cannot run.
  for (UINTN pass = 0; *flag == 0; ++pass) {
    if (pass == polls) return FALSE;
    connection->Tcp4->Poll(connection->Tcp4);
    // Skips the stall when the poll itself completed the token, which keeps a fast transfer from
    // losing 50 microseconds per segment.
    if (*flag != 0) break;
    gBS->Stall(kIdleStall);
  }
  return TRUE;
}

// Can fail with the child already created. It does not undo that itself: HttpOpenConnection calls
// CloseTcpChild on each failure.
EFI_STATUS OpenTcpChild(HTTP_CONTEXT *context, TCP4_CONNECTION *connection, EFI_HANDLE device) {
  EFI_STATUS status = gBS->HandleProtocol(device, &EFI_TCP4_SERVICE_BINDING_PROTOCOL_GUID,
                                          reinterpret_cast<VOID **>(&connection->Tcp4ServiceBinding));
  if (EFI_ERROR(status)) {
    NetDebugPrint("Locate Tcp4 Binding Protocol Fail\n");
    return status;
  }
  // A null handle asks CreateChild to make a new handle instead of adding the protocol to an
  // existing one.
  connection->Tcp4Handle = nullptr;
  status = connection->Tcp4ServiceBinding->CreateChild(connection->Tcp4ServiceBinding, &connection->Tcp4Handle);
  if (EFI_ERROR(status)) {
    NetDebugPrint("Create Tcp Instance Fail\n");
    // Null tells CloseTcpChild that there is no child to destroy.
    connection->Tcp4Handle = nullptr;
    return status;
  }
  // Opened with the image as agent and the child as controller. CloseProtocol in CloseTcpChild has
  // to name the same pair.
  status = gBS->OpenProtocol(connection->Tcp4Handle, &EFI_TCP4_PROTOCOL_GUID,
                             reinterpret_cast<VOID **>(&connection->Tcp4), context->ImageHandle,
                             connection->Tcp4Handle, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(status)) {
    NetDebugPrint("Open Tcp Protocol Fail\n");
    // The child itself still exists. A null Tcp4 makes CloseTcpChild skip the reset and the
    // protocol close but still destroy the child.
    connection->Tcp4 = nullptr;
  }
  return status;
}

// May run twice on one connection: a failed InitializeInstanceData calls it, and CloseTcpChild
// then calls it again. Nulling each event prevents a double close.
VOID CloseEvents(TCP4_CONNECTION *connection) {
  EFI_EVENT *events[] = {&connection->ConnectToken.CompletionToken.Event,
                         &connection->TransmitToken.CompletionToken.Event,
                         &connection->ReceiveToken.CompletionToken.Event, &connection->CloseToken.CompletionToken.Event};
  for (EFI_EVENT *event : events) {
    if (*event != nullptr) gBS->CloseEvent(*event);
    *event = nullptr;
  }
}

// Resets and destroys the child first: that ends its pending tokens, whose
// events and receive buffer must still exist then.
EFI_STATUS CloseTcpChild(HTTP_CONTEXT *context, TCP4_CONNECTION *connection) {
  EFI_STATUS status = EFI_SUCCESS;
  if (connection->Tcp4Handle != nullptr) {
    if (connection->Tcp4 != nullptr) {
      // Configuring with null resets the instance and aborts whatever is still pending, such as a
      // connect that timed out.
      connection->Tcp4->Configure(connection->Tcp4, nullptr);
      gBS->CloseProtocol(connection->Tcp4Handle, &EFI_TCP4_PROTOCOL_GUID, context->ImageHandle,
                         connection->Tcp4Handle);
    }
    // A failure here is remembered for the caller but does not stop the rest of the clean-up.
    status = connection->Tcp4ServiceBinding->DestroyChild(connection->Tcp4ServiceBinding, connection->Tcp4Handle);
    connection->Tcp4Handle = nullptr;
    // A null Tcp4 is how the other functions recognise a closed connection.
    connection->Tcp4 = nullptr;
  }
  CloseEvents(connection);
  RuntimeFree(connection->ReceiveBuffer);
  connection->ReceiveBuffer = nullptr;
  return status;
}

EFI_STATUS InitializeInstanceData(TCP4_CONNECTION *connection) {
  EFI_EVENT_NOTIFY notifies[] = {connection->ConnectNotify, connection->TransmitNotify, connection->ReceiveNotify,
                                 connection->CloseNotify};
  // Same order as notifies: index i pairs a callback with its token's event, so both lists must
  // change together.
  EFI_EVENT *events[] = {&connection->ConnectToken.CompletionToken.Event,
                         &connection->TransmitToken.CompletionToken.Event,
                         &connection->ReceiveToken.CompletionToken.Event, &connection->CloseToken.CompletionToken.Event};
  for (UINTN i = 0; i < 4; ++i) {
    // The connection is passed as the event's context, which is how a callback finds the flags it
    // has to set.
    EFI_STATUS status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, notifies[i], connection, events[i]);
    if (EFI_ERROR(status)) {
      *events[i] = nullptr;
      NetDebugPrint("InitializeInstanceData() error, close events\n");
      CloseEvents(connection);
      return status;
    }
  }
  // The extra byte takes the zero that ReceiveSegment puts after a completely filled fragment.
  connection->ReceiveBuffer = static_cast<UINT8 *>(RuntimeAllocZeroed(HTTP_RECEIVE_FRAGMENT + 1));
  if (connection->ReceiveBuffer == nullptr) {
    CloseEvents(connection);
    return EFI_OUT_OF_RESOURCES;
  }
  connection->RxData.FragmentCount = 1;
  connection->RxData.DataLength = HTTP_RECEIVE_FRAGMENT;
  connection->RxData.FragmentTable[0].FragmentLength = HTTP_RECEIVE_FRAGMENT;
  connection->RxData.FragmentTable[0].FragmentBuffer = connection->ReceiveBuffer;
  connection->ReceiveToken.Packet.RxData = &connection->RxData;
  connection->ReceiveToken.CompletionToken.Status = EFI_NOT_READY;
  return EFI_SUCCESS;
}

EFI_STATUS ConfigureTcpInstance(HTTP_CONTEXT *context, TCP4_CONNECTION *connection) {
  // Allocated on first use and kept in the context, so a later connect reuses the block.
  // FreeContext releases it.
  if (context->TcpConfig == nullptr) {
    context->TcpConfig = static_cast<EFI_TCP4_CONFIG_DATA *>(
        RuntimeAllocZeroed(sizeof(EFI_TCP4_CONFIG_DATA) + sizeof(EFI_TCP4_OPTION)));
    if (context->TcpConfig == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  EFI_TCP4_CONFIG_DATA *config = context->TcpConfig;
  // The options sit directly behind the configuration in the same allocation, so one free covers
  // both.
  EFI_TCP4_OPTION *option = reinterpret_cast<EFI_TCP4_OPTION *>(config + 1);
  *config = {};
  *option = {};
  config->TimeToLive = 128;
  // The block was zeroed, so UseDefaultAddress is false and this address and mask apply.
  // StationPort stays 0, which lets TCP4 choose a local port.
  config->AccessPoint.StationAddress = connection->StationAddress;
  config->AccessPoint.SubnetMask = connection->SubnetMask;
  // Read at connect time, so the server address must be set before HTTPConnect is called.
  config->AccessPoint.RemoteAddress = gUpdateServerAddress;
  config->AccessPoint.RemotePort = connection->RemotePort;
  // Makes this the side that opens the connection, which Connect requires.
  config->AccessPoint.ActiveFlag = TRUE;
  option->ReceiveBufferSize = 65535;
  option->SendBufferSize = 65535;
  option->MaxSynBackLog = 5;
  // In seconds. It has to stay below the 20 s of kConnectPolls, or the wait gives up before TCP4
  // does.
  option->ConnectionTimeout = 15;
  option->DataRetries = 12;
  option->FinTimeout = 2;
  option->TimeWaitTimeout = 1;
  option->KeepAliveProbes = 6;
  option->KeepAliveTime = 7200;
  option->KeepAliveInterval = 30;
  option->EnableNagle = TRUE;
  config->ControlOption = option;
  EFI_STATUS status = connection->Tcp4->Configure(connection->Tcp4, config);
  if (EFI_ERROR(status)) NetDebugPrint("TCP Configure Fail\n");
  return status;
}

// The caller has checked that Routes is not null. The instance must already be configured, since
// TCP4 refuses route changes before that.
EFI_STATUS AddTcpRoutes(HTTP_CONTEXT *context, TCP4_CONNECTION *connection) {
  EFI_IP4_IPCONFIG_DATA *routes = context->Routes;
  if (routes->RouteTableSize != 0 && routes->RouteTable == nullptr) return EFI_INVALID_PARAMETER;
  for (UINT32 i = 0; i < routes->RouteTableSize; ++i) {
    EFI_IP4_ROUTE_TABLE *entry = &routes->RouteTable[i];
    const UINT8 *g = entry->GatewayAddress.Addr;
    if ((g[0] | g[1] | g[2] | g[3]) == 0) continue;
    // FALSE adds the route; TRUE would delete it.
    EFI_STATUS status = connection->Tcp4->Routes(connection->Tcp4, FALSE, &entry->SubnetAddress, &entry->SubnetMask,
                                                 &entry->GatewayAddress);
    if (EFI_ERROR(status)) {
      NetDebugPrint("TCP Add Route Fail, Status = %r\n", status);
      return status;
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

// Only fills in memory and touches no network. Tcp4 stays null until HttpOpenConnection, so
// sending on a new connection gives EFI_NOT_STARTED.
TCP4_CONNECTION *NewConnection(const EFI_IPv4_ADDRESS &address, const EFI_IPv4_ADDRESS &mask) {
  TCP4_CONNECTION *connection = static_cast<TCP4_CONNECTION *>(RuntimeAllocZeroed(sizeof(TCP4_CONNECTION)));
  if (connection == nullptr) return nullptr;
  connection->ConnectNotify = TcpConnectDone;
  connection->TransmitNotify = TcpTransmitDone;
  connection->ReceiveNotify = TcpReceiveDone;
  connection->CloseNotify = TcpCloseDone;
  connection->RemotePort = 80;
  connection->StationAddress = address;
  connection->SubnetMask = mask;
  return connection;
}

// The order is fixed: child, events and buffer, configuration, routes, connect. Each failure
// passes through CloseTcpChild, so the connection can be opened again. It must be closed on entry,
// because the handles are overwritten.
EFI_STATUS HttpOpenConnection(HTTP_CONTEXT *context, TCP4_CONNECTION *connection, EFI_HANDLE device) {
  EFI_STATUS status = OpenTcpChild(context, connection, device);
  if (EFI_ERROR(status)) {
    NetDebugPrint("Open Tcp4 Protocol Fail\n");
    CloseTcpChild(context, connection);
    return status;
  }
  status = InitializeInstanceData(connection);
  if (EFI_ERROR(status)) {
    NetDebugPrint("Initialize Instance Data Fail\n");
    CloseTcpChild(context, connection);
    return status;
  }
  status = ConfigureTcpInstance(context, connection);
  if (EFI_ERROR(status)) {
    NetDebugPrint("Configure Instance Fail\n");
  } else if (context->Routes != nullptr && EFI_ERROR(status = AddTcpRoutes(context, connection))) {
    NetDebugPrint("HTTP add route table fail\n");
  }
  if (EFI_ERROR(status)) {
    CloseTcpChild(context, connection);
    return status;
  }
  // Reset before Connect, because the callback may run before Connect even returns.
  connection->ConnectDone = 0;
  connection->ConnectToken.CompletionToken.Status = EFI_NOT_READY;
  status = connection->Tcp4->Connect(connection->Tcp4, &connection->ConnectToken);
  if (EFI_ERROR(status)) {
    NetDebugPrint("Connect to Server Fail\n");
    CloseTcpChild(context, connection);
    return status;
  }
  if (!WaitFlag(connection, &connection->ConnectDone, kConnectPolls)) {
    // The token is still pending at this point. CloseTcpChild below ends it before its event is
    // closed.
    status = EFI_TIMEOUT;
  } else {
    status = connection->ConnectToken.CompletionToken.Status;
  }
  connection->ConnectDone = 0;
  if (EFI_ERROR(status)) {
    NetDebugPrint("Connect to Flag Fail=%r\n", status);
    CloseTcpChild(context, connection);
    return status;
  }
  NetDebugPrint("HTTP Start\n");
  return EFI_SUCCESS;
}

EFI_STATUS HttpCloseConnection(HTTP_CONTEXT *context, TCP4_CONNECTION *connection) {
  if (connection->Tcp4 == nullptr) return EFI_NOT_STARTED;
  // Asks for an orderly close with a FIN instead of a reset.
  connection->CloseToken.AbortOnClose = FALSE;
  connection->CloseDone = 0;
  EFI_STATUS status = connection->Tcp4->Close(connection->Tcp4, &connection->CloseToken);
  if (!EFI_ERROR(status))
    status = WaitFlag(connection, &connection->CloseDone, kClosePolls) ? connection->CloseToken.CompletionToken.Status
                                                                       : EFI_TIMEOUT;
  connection->CloseDone = 0;
  // The child is destroyed even if the close failed or timed out, so the connection ends up closed
  // in either case.
  EFI_STATUS closed = CloseTcpChild(context, connection);
  // The earlier error wins: a close that timed out returns EFI_TIMEOUT even when the child was
  // destroyed without trouble.
  return EFI_ERROR(status) ? status : closed;
}

// Drops the connection without an orderly close and frees the record, so the caller must forget
// the pointer. A connection that was never opened is accepted.
VOID HttpAbortConnection(HTTP_CONTEXT *context, TCP4_CONNECTION *connection) {
  if (connection == nullptr) return;
  CloseTcpChild(context, connection);
  RuntimeFree(connection);
}

EFI_STATUS TransmitRequest(TCP4_CONNECTION *connection, const CHAR8 *request, UINTN length) {
  if (connection == nullptr || connection->Tcp4 == nullptr) return EFI_NOT_STARTED;
  // Asks TCP to send the request now, without waiting for more data to fill a segment.
  connection->TxData.Push = TRUE;
  connection->TxData.Urgent = FALSE;
  connection->TxData.DataLength = static_cast<UINT32>(length);
  connection->TxData.FragmentCount = 1;
  connection->TxData.FragmentTable[0].FragmentLength = static_cast<UINT32>(length);
  // The fragment refers to the caller's bytes directly, so they must stay unchanged until the
  // token completes.
  connection->TxData.FragmentTable[0].FragmentBuffer = const_cast<CHAR8 *>(request);
  connection->TransmitToken.Packet.TxData = &connection->TxData;
  connection->TransmitToken.CompletionToken.Status = EFI_NOT_READY;
  // A flag left from an earlier request must not stand for this one.
  connection->TransmitDone = 0;
  EFI_STATUS status = connection->Tcp4->Transmit(connection->Tcp4, &connection->TransmitToken);
  if (EFI_ERROR(status)) return status;
  if (!WaitFlag(connection, &connection->TransmitDone, kTransmitPolls)) return EFI_TIMEOUT;
  connection->TransmitDone = 0;
  // The flag showed that the transmit ended; this status tells whether it worked.
  return connection->TransmitToken.CompletionToken.Status;
}

// Fills ReceiveBuffer with the next piece of the stream, whose borders have nothing to do with the
// HTTP message. The next call overwrites it, so the caller must copy what it needs first.
EFI_STATUS ReceiveSegment(TCP4_CONNECTION *connection, UINTN *length) {
  // TCP4 writes the received lengths back into RxData, so they are restored each time. Otherwise a
  // segment of 100 bytes would limit the next receive to 100.
  connection->RxData.DataLength = HTTP_RECEIVE_FRAGMENT;
  connection->RxData.FragmentCount = 1;
  connection->RxData.FragmentTable[0].FragmentLength = HTTP_RECEIVE_FRAGMENT;
  connection->RxData.FragmentTable[0].FragmentBuffer = connection->ReceiveBuffer;
  connection->ReceiveToken.CompletionToken.Status = EFI_NOT_READY;
  connection->ReceiveDone = 0;
  EFI_STATUS status = connection->Tcp4->Receive(connection->Tcp4, &connection->ReceiveToken);
  if (EFI_ERROR(status)) return status;
  if (!WaitFlag(connection, &connection->ReceiveDone, kIdlePolls)) {
    NetDebugPrint("HTTP: nothing received for 30 s\n");
    return EFI_TIMEOUT;
  }
  connection->ReceiveDone = 0;
  status = connection->ReceiveToken.CompletionToken.Status;
  // The server's orderly close arrives here as EFI_CONNECTION_FIN, so the end of the stream is
  // reported as an error.
  if (EFI_ERROR(status)) return status;
  *length = connection->RxData.DataLength <= HTTP_RECEIVE_FRAGMENT ? connection->RxData.DataLength : 0;
  // For a full fragment this index is HTTP_RECEIVE_FRAGMENT itself, the extra byte allocated in
  // InitializeInstanceData.
  connection->ReceiveBuffer[*length] = 0;
  return EFI_SUCCESS;
}
