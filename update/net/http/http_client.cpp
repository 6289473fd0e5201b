// NET_HTTP_PROTOCOL: one TCP connection to the update server on port 80,
// GET requests over it, and the response read by Content-Length.
#include <cstring>

#include "driver_runtime.h"
#include "http_internal.h"
#include "http_response.h"
#include "net_client.h"
#include "net_debug.h"
#include "update_index.h"

// The Content-Length of the body now being received. It is 0 while the head is still being
// gathered and after the receive ends.
INT64 gHttpExpected;
// Body bytes stored so far, without the head. HTTP_RecieveFile updates it after each segment.
UINT64 gHttpReceived;

namespace {

// TCP4 is given a pointer to this buffer, not a copy, so it has to outlive the call that fills it.
// Being shared, it allows one request at a time.
CHAR8 gRequest[HTTP_REQUEST_MAX];
// The context the last HTTPInit made; the next HTTPInit or the teardown ends it.
HTTP_CONTEXT *gCurrentHttpContext;

// Ends a context: its connections (aborted), the image, the archive and the index.
VOID FreeContext(HTTP_CONTEXT *context) {
  if (context == nullptr) return;
  // The connections go first and the context last, because closing a TCP child still needs the
  // context's ImageHandle.
  HttpAbortConnection(context, context->Connection);
  HttpAbortConnection(context, context->SecondConnection);
  RuntimeFree(context->Rom);
  RuntimeFree(context->ZipBuffer);
  RuntimeFree(context->TcpConfig);
  FreeUpdateIndex(context->IdexDataptr);
  RuntimeFree(context);
}

// Skips blanks, tabs, line feeds and carriage returns.
const CHAR8 *SkipSpace(const CHAR8 *at) {
  while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r') ++at;
  return at;
}

// Returns EFI_SUCCESS for unreadable text as well, and then leaves *address untouched. A caller
// that must notice bad text has to preset the address and compare.
EFI_STATUS EFIAPI StrToIPv4(const CHAR16 *text, EFI_IPv4_ADDRESS *address) {
  if (text == nullptr || address == nullptr) return EFI_SUCCESS;
  CHAR8 narrow[128];
  UINTN length = 0;
  for (; text[length] != 0; ++length) {
    // At most 127 characters fit, which leaves the last byte for the terminating zero.
    if (length + 1 >= sizeof(narrow)) return EFI_SUCCESS;  // too long to be an address
    narrow[length] = static_cast<CHAR8>(text[length] & 0xFF);
  }
  narrow[length] = 0;
  UINT8 bytes[4] = {};
  const CHAR8 *at = SkipSpace(narrow);
  for (UINTN part = 0; part < 4; ++part) {
    if (*at < '0' || *at > '9') return EFI_SUCCESS;
    UINT32 value = 0;
    while (*at >= '0' && *at <= '9') {
      value = value * 10 + static_cast<UINT32>(*at++ - '0');
      // Tested after each digit, so value never passes 255 * 10 + 9 = 2559 and a long run of
      // digits cannot overflow it.
      if (value > 255) return EFI_SUCCESS;
    }
    bytes[part] = static_cast<UINT8>(value);
    if (part < 3) {
      // A dot must be followed directly by a digit. "1.2.3" stops here after its third number,
      // where the text ends instead of a dot.
      if (*at != '.' || at[1] < '0' || at[1] > '9') return EFI_SUCCESS;
      ++at;
    }
  }
  if (*at != 0 && *at != ' ' && *at != '\t' && *at != '\n' && *at != '\r') return EFI_SUCCESS;
  // Stored only once all four numbers have passed, so the caller never sees half an address.
  for (UINTN i = 0; i < 4; ++i) address->Addr[i] = bytes[i];
  return EFI_SUCCESS;
}

// Lists the handles that HTTPConnect accepts as its device. The array comes from boot services
// pool, and the caller frees it with FreePool.
EFI_STATUS EFIAPI DeviceHandle(NET_HTTP_PROTOCOL *, UINTN *count, EFI_HANDLE **handles) {
  if (count == nullptr || handles == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = gBS->LocateHandleBuffer(ByProtocol, &EFI_TCP4_SERVICE_BINDING_PROTOCOL_GUID, nullptr, count,
                                              handles);
  if (EFI_ERROR(status)) NetDebugPrint("Locate Handle Buffer = %r\n", status);
  return status;
}

// Ends the previous context first, so a pointer to it from an earlier call is invalid afterwards,
// even when this call fails. *out is written only on success.
EFI_STATUS EFIAPI HTTPInit(NET_HTTP_PROTOCOL *This, HTTP_CONTEXT **out, EFI_IPv4_ADDRESS *address,
                           EFI_IPv4_ADDRESS *mask) {
  if (This == nullptr || out == nullptr || address == nullptr || mask == nullptr) return EFI_INVALID_PARAMETER;
  // A new link set-up replaces the context of the one before.
  FreeContext(gCurrentHttpContext);
  // Cleared before the allocation, so that a failure below does not leave the teardown a pointer
  // to freed memory.
  gCurrentHttpContext = nullptr;
  HTTP_CONTEXT *context = static_cast<HTTP_CONTEXT *>(RuntimeAllocZeroed(sizeof(HTTP_CONTEXT)));
  if (context == nullptr) {
    NetDebugPrint("Allocate memory fail\n");
    return EFI_OUT_OF_RESOURCES;
  }
  context->Connection = NewConnection(*address, *mask);
  context->SecondConnection = NewConnection(*address, *mask);
  if (context->Connection == nullptr || context->SecondConnection == nullptr) {
    // One of the two connections may exist. HttpAbortConnection ignores a null one, so a
    // half-built context can be ended here.
    FreeContext(context);
    return EFI_OUT_OF_RESOURCES;
  }
  gCurrentHttpContext = context;
  // ImageHandle must be in place before a connection opens: it names the agent when the TCP4
  // protocol is opened and again when it is closed.
  context->ImageHandle = This->ImageHandle;
  context->ProtocolHandle = This->ProtocolHandle;
  *out = context;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HTTPConnect(NET_HTTP_PROTOCOL *, EFI_HANDLE device, EFI_IP4_IPCONFIG_DATA *routes,
                              HTTP_CONTEXT *context) {
  if (device == nullptr) return EFI_ABORTED;
  if (context == nullptr || context->Connection == nullptr) return EFI_INVALID_PARAMETER;
  // Kept as a pointer, not copied. Null is allowed and means that no routes are added.
  context->Routes = routes;
  return HttpOpenConnection(context, context->Connection, device);
}

// Needs an open connection. The request and its whole response are handled in this one call, and
// the index is replaced only if both the receive and the parse succeed.
EFI_STATUS EFIAPI GET_Idx(NET_HTTP_PROTOCOL *, HTTP_CONTEXT *context, const CHAR8 *host, const CHAR8 *path) {
  if (context == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = HTTP_GET(context, host, path);
  if (EFI_ERROR(status)) {
    NetDebugPrint("HTTP_GET cmd fail\n");
    return status;
  }
  UINT8 *body = nullptr;
  UINT64 size = 0;
  status = HTTP_RecieveFile(context, context->Connection, &body, &size);
  if (EFI_ERROR(status)) return status;
  UPDATE_INDEX_INFO *records = nullptr;
  status = AnalyzeIdx(context, reinterpret_cast<const CHAR8 *>(body), static_cast<UINTN>(size), &records);
  // The text is freed before the parse status is looked at, so it is released on both outcomes.
  RuntimeFree(body);
  if (EFI_ERROR(status)) return status;
  // The old index is dropped only now, so a failed refresh leaves the earlier records usable.
  FreeUpdateIndex(context->IdexDataptr);
  context->IdexDataptr = records;
  NetDebugPrint("Final (HTTPptr->IdexDataptr)->Version = %04d\n", records[0].Version);
  if (records[0].Name != nullptr) NetDebugPrint("Final (HTTPptr->IdexDataptr)->Name = %s\n", records[0].Name);
  if (records[0].ROMPath != nullptr) NetDebugPrint("Final (HTTPptr->IdexDataptr)->ROMPath = %s\n", records[0].ROMPath);
  return EFI_SUCCESS;
}

// Ends the TCP child but keeps the connection record, so HTTPConnect can open the same context
// again.
EFI_STATUS EFIAPI HTTPDisconnect(NET_HTTP_PROTOCOL *, HTTP_CONTEXT *context) {
  if (context == nullptr || context->Connection == nullptr) return EFI_INVALID_PARAMETER;
  return HttpCloseConnection(context, context->Connection);
}

// The body so far and its buffer's room; the buffer keeps one byte past
// the body for a terminating zero.
struct Body {
  UINT8 *bytes;
  UINT64 size;
  // Does not count the byte for the terminating zero: the buffer is always room + 1 bytes long.
  UINT64 room;
};

EFI_STATUS AppendBody(Body *body, const UINT8 *bytes, UINT64 length) {
  if (body->size + length > body->room) {
    // Doubling keeps the number of copies low. With 4000 bytes held in a room of 4096, adding 3000
    // needs 7000 and gives a room of 8192.
    UINT64 room = body->room == 0 ? 4096 : body->room;
    while (room < body->size + length) room *= 2;
    // Doubling can overshoot the limit while the data still fits under it, so the room is cut back
    // first and the need tested again.
    if (room > HTTP_BODY_MAX) room = HTTP_BODY_MAX;
    if (body->size + length > room) return EFI_BAD_BUFFER_SIZE;
    UINT8 *grown = static_cast<UINT8 *>(RuntimeAllocZeroed(static_cast<size_t>(room) + 1));
    if (grown == nullptr) return EFI_OUT_OF_RESOURCES;
    // On the first growth there is no old buffer, and memcpy must not be given a null source.
    if (body->size != 0) memcpy(grown, body->bytes, static_cast<size_t>(body->size));
    RuntimeFree(body->bytes);
    body->bytes = grown;
    body->room = room;
  }
  if (length != 0) memcpy(body->bytes + body->size, bytes, static_cast<size_t>(length));
  body->size += length;
  body->bytes[body->size] = 0;
  return EFI_SUCCESS;
}

// Why a parsed head is not taken; EFI_SUCCESS when it is.
EFI_STATUS RefuseHead(const HTTP_RESPONSE_HEAD &head) {
  if (head.StatusCode != 200) {
    NetDebugPrint("HTTP: status %d\n", head.StatusCode);
    // A missing file gets its own status. Other codes, such as 301 or 500, all become
    // EFI_PROTOCOL_ERROR, since redirects are not followed.
    return head.StatusCode == 404 ? EFI_NOT_FOUND : EFI_PROTOCOL_ERROR;
  }
  // The body is stored exactly as received, so chunk sizes or compressed bytes would end up in the
  // file.
  if (head.Chunked || head.Encoded) {
    NetDebugPrint("HTTP: a transfer or content coding this client does not decode\n");
    return EFI_UNSUPPORTED;
  }
  // The length alone tells the receive loop where the body ends on a connection that may stay
  // open.
  if (!head.HasContentLength) {
    NetDebugPrint("HTTP: the response has no Content-Length\n");
    return EFI_PROTOCOL_ERROR;
  }
  // Checked before HTTP_RecieveFile allocates, because the server chooses this number.
  if (head.ContentLength > HTTP_BODY_MAX) {
    NetDebugPrint("HTTP: Content-Length %ld is past the limit\n", head.ContentLength);
    return EFI_BAD_BUFFER_SIZE;
  }
  return EFI_SUCCESS;
}

}  // namespace

// Only sends. The response has to be read with HTTP_RecieveFile before the next request, or its
// bytes would be taken for the next response's head.
EFI_STATUS HTTP_GET(HTTP_CONTEXT *context, const CHAR8 *host, const CHAR8 *path) {
  if (context == nullptr) return EFI_INVALID_PARAMETER;
  UINTN length = 0;
  EFI_STATUS status = HttpBuildRequest(host, path, gRequest, sizeof(gRequest), &length);
  if (!EFI_ERROR(status)) status = TransmitRequest(context->Connection, gRequest, length);
  if (EFI_ERROR(status)) NetDebugPrint("GET Fail\n");
  return status;
}

// On success the caller owns *out and frees it with RuntimeFree. A zero byte follows the body and
// is not counted in *size, so text can be parsed in place.
EFI_STATUS HTTP_RecieveFile(HTTP_CONTEXT *, TCP4_CONNECTION *connection, UINT8 **out, UINT64 *size) {
  NetDebugPrint("HTTP ReceiveFile1\n");
  if (connection == nullptr || connection->Tcp4 == nullptr || out == nullptr || size == nullptr)
    return EFI_NOT_STARTED;
  *out = nullptr;
  *size = 0;
  Body head = {}, body = {};
  HTTP_RESPONSE_HEAD parsed = {};
  EFI_STATUS status = EFI_SUCCESS;
  BOOLEAN inHead = TRUE;
  gHttpExpected = 0;
  gHttpReceived = 0;
  for (;;) {
    UINTN length = 0;
    status = ReceiveSegment(connection, &length);
    if (EFI_ERROR(status)) break;
    const UINT8 *bytes = connection->ReceiveBuffer;
    if (inHead) {
      // The head may arrive in pieces: it is gathered until its blank line.
      status = AppendBody(&head, bytes, length);
      if (EFI_ERROR(status)) break;
      status = HttpParseResponseHead(head.bytes, static_cast<UINTN>(head.size), &parsed);
      // The blank line has not come yet. The next segment is appended and the whole head is parsed
      // again from its start.
      if (status == EFI_NOT_READY) continue;
      if (!EFI_ERROR(status)) status = RefuseHead(parsed);
      if (EFI_ERROR(status)) break;
      inHead = FALSE;
      gHttpExpected = static_cast<INT64>(parsed.ContentLength);
      // The full room is allocated at once, so AppendBody never has to grow this buffer.
      body.room = parsed.ContentLength;
      body.bytes = static_cast<UINT8 *>(RuntimeAllocZeroed(static_cast<size_t>(body.room) + 1));
      if (body.bytes == nullptr) {
        status = EFI_OUT_OF_RESOURCES;
        break;
      }
      // The segment that completes the head may already carry body bytes. With 1460 bytes gathered
      // and a head of 300, the remaining 1160 start the body. They lie in head.bytes, which
      // therefore lives until after the loop.
      bytes = head.bytes + parsed.HeadLength;
      length = static_cast<UINTN>(head.size - parsed.HeadLength);
    }
    // Bytes past the announced length are dropped. With a Content-Length of 1000 and 900 stored, a
    // segment of 200 adds only 100.
    UINT64 wanted = parsed.ContentLength - body.size;
    status = AppendBody(&body, bytes, length < wanted ? length : wanted);
    if (EFI_ERROR(status)) break;
    gHttpReceived = body.size;
    // Tested right after the head's own segment too, so an empty or very short body ends without
    // another receive.
    if (body.size == parsed.ContentLength) break;
  }
  RuntimeFree(head.bytes);
  gHttpExpected = 0;
  gHttpReceived = 0;
  if (status == EFI_CONNECTION_FIN) NetDebugPrint("HTTP: the server closed before the whole body came\n");
  if (EFI_ERROR(status)) {
    // A partial body is never handed out, and the caller's outputs stay null and 0.
    RuntimeFree(body.bytes);
    return status;
  }
  *out = body.bytes;
  *size = body.size;
  return EFI_SUCCESS;
}

VOID HttpTeardown() {
  FreeContext(gCurrentHttpContext);
  // Makes a second teardown harmless, as FreeContext returns at once on null.
  gCurrentHttpContext = nullptr;
  gHttpExpected = 0;
  gHttpReceived = 0;
}

// The handles are not set here. HTTPInit copies them into each context, so they must be filled in
// before it is called.
NET_HTTP_PROTOCOL gNetHttpProtocol = {nullptr, nullptr, nullptr,  DeviceHandle, StrToIPv4,
                                      HTTPInit, HTTPConnect, GET_Idx, nullptr,      HTTPDisconnect};
