// What the HTTP client's units share: the TCP connection steps, the
// request and receive of one response, and the progress pair.
#pragma once

#include "net_http_protocol.h"

constexpr UINTN HTTP_REQUEST_MAX = 1024;
constexpr UINT64 HTTP_BODY_MAX = 64ULL << 20;  // the largest body accepted

extern INT64 gHttpExpected;
extern UINT64 gHttpReceived;

// http_connection.cpp
EFI_STATUS HttpOpenConnection(HTTP_CONTEXT *context, TCP4_CONNECTION *connection, EFI_HANDLE device);
EFI_STATUS HttpCloseConnection(HTTP_CONTEXT *context, TCP4_CONNECTION *connection);
// Sends `length` bytes and waits (bounded) for the transmit to complete.
EFI_STATUS TransmitRequest(TCP4_CONNECTION *connection, const CHAR8 *request, UINTN length);
// Waits for one received segment: its bytes are in connection->ReceiveBuffer,
// *length of them. EFI_CONNECTION_FIN when the peer closed, EFI_TIMEOUT when
// nothing arrived for HTTP_IDLE_LIMIT.
EFI_STATUS ReceiveSegment(TCP4_CONNECTION *connection, UINTN *length);
TCP4_CONNECTION *NewConnection(const EFI_IPv4_ADDRESS &address, const EFI_IPv4_ADDRESS &mask);
// Ends the connection at once (abort) and frees what it holds.
VOID HttpAbortConnection(HTTP_CONTEXT *context, TCP4_CONNECTION *connection);

// http_client.cpp
// Sends "GET path" for `host`: EFI_INVALID_PARAMETER for a host or path with
// blanks or control characters, EFI_BAD_BUFFER_SIZE when the request does
// not fit HTTP_REQUEST_MAX.
EFI_STATUS HTTP_GET(HTTP_CONTEXT *context, const CHAR8 *host, const CHAR8 *path);
// Receives one response: status 200 with a Content-Length and no transfer or
// content coding, its body into a new pool buffer (one zero byte after it).
EFI_STATUS HTTP_RecieveFile(HTTP_CONTEXT *context, TCP4_CONNECTION *connection, UINT8 **body, UINT64 *size);
