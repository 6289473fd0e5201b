// The head of an HTTP/1.1 response (RFC 9112): status line and the header
// fields the download needs, read within the bytes received so far.
#pragma once

#include "uefi/uefi_base.h"

constexpr UINTN HTTP_HEAD_MAX = 8192;  // a longer head is refused

struct HTTP_RESPONSE_HEAD {
  UINTN HeadLength;  // bytes up to and including the blank line
  UINT32 StatusCode;
  BOOLEAN HasContentLength;
  UINT64 ContentLength;
  BOOLEAN Chunked;  // Transfer-Encoding names chunked
  BOOLEAN Encoded;  // Content-Encoding other than identity
};

// Writes "GET path HTTP/1.1" with its Accept, Host and Connection fields
// into `request` (NUL-terminated). EFI_INVALID_PARAMETER for a host or a
// path (which must start with "/") holding blanks or control characters,
// EFI_BAD_BUFFER_SIZE when it does not fit `size` bytes.
EFI_STATUS HttpBuildRequest(const CHAR8 *host, const CHAR8 *path, CHAR8 *request, UINTN size, UINTN *length);

// The status code of a status line "HTTP/1.x NNN ..." at the start of
// `text`; 0 when there is none.
UINT32 GetResponseCode(const CHAR8 *text, UINTN length);

// Parses the head at the start of `bytes`. EFI_NOT_READY while the blank
// line has not arrived (and the head is shorter than HTTP_HEAD_MAX);
// EFI_PROTOCOL_ERROR for a head that is not HTTP/1.x, is too long, or has a
// malformed or repeated, differing Content-Length.
EFI_STATUS HttpParseResponseHead(const UINT8 *bytes, UINTN length, HTTP_RESPONSE_HEAD *head);
