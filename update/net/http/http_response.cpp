// Response heads: field names compared without case, values with any
// blanks around them, numbers checked for overflow.
#include "http_response.h"

namespace {

CHAR8 Lower(CHAR8 c) { return (c >= 'A' && c <= 'Z') ? static_cast<CHAR8>(c + 32) : c; }

// Only `name` is lowered, so `wanted` must already be lower case.
BOOLEAN NameIs(const UINT8 *name, UINTN length, const CHAR8 *wanted) {
  UINTN i = 0;
  for (; i < length && wanted[i] != 0; ++i)
    if (Lower(static_cast<CHAR8>(name[i])) != wanted[i]) return FALSE;
  // Both strings must end together: neither "content" nor "content-length-x" matches
  // "content-length".
  return i == length && wanted[i] == 0;
}

// Whether the comma-separated value list holds `token` (lower case).
BOOLEAN ListHas(const UINT8 *value, UINTN length, const CHAR8 *token) {
  UINTN at = 0;
  // Each round skips separators, takes one token and then moves to the next comma, so parameters
  // after a ";" are not compared. "gzip;q=1, Chunked" yields "gzip", then "Chunked", which matches
  // the token "chunked".
  while (at < length) {
    while (at < length && (value[at] == ' ' || value[at] == '\t' || value[at] == ',')) ++at;
    UINTN start = at;
    while (at < length && value[at] != ',' && value[at] != ' ' && value[at] != '\t' && value[at] != ';') ++at;
    if (at > start && NameIs(value + start, at - start, token)) return TRUE;
    while (at < length && value[at] != ',') ++at;
  }
  return FALSE;
}

// Whether text may stand in a request line or a Host field.
BOOLEAN IsRequestText(const CHAR8 *text) {
  if (text == nullptr || text[0] == 0) return FALSE;
  // Refusing CR and LF here keeps a host or path from adding header lines of its own to the
  // request. The cast makes bytes from 0x80 up compare as large values even where CHAR8 is signed.
  for (const CHAR8 *at = text; *at != 0; ++at)
    if (static_cast<UINT8>(*at) <= ' ' || static_cast<UINT8>(*at) >= 0x7F) return FALSE;
  return TRUE;
}

}  // namespace

EFI_STATUS HttpBuildRequest(const CHAR8 *host, const CHAR8 *path, CHAR8 *request, UINTN size, UINTN *length) {
  if (request == nullptr || length == nullptr || size == 0) return EFI_INVALID_PARAMETER;
  if (!IsRequestText(host) || !IsRequestText(path) || path[0] != '/') return EFI_INVALID_PARAMETER;
  // No Accept-Encoding: only an unencoded body is read.
  const CHAR8 *parts[] = {"GET ", path, " HTTP/1.1\r\n", "Accept: */*\r\n", "Host: ", host, "\r\n",
                          "Connection: Keep-Alive\r\n", "\r\n"};
  UINTN at = 0;
  for (const CHAR8 *part : parts) {
    for (; *part != 0; ++part) {
      // One byte stays reserved for the NUL, so a size of 1024 takes at most 1023 characters. On
      // this return `*length` is unset and the partial text has no terminator.
      if (at + 1 >= size) return EFI_BAD_BUFFER_SIZE;
      request[at++] = *part;
    }
  }
  request[at] = 0;
  *length = at;
  return EFI_SUCCESS;
}

UINT32 GetResponseCode(const CHAR8 *text, UINTN length) {
  // 12 is the length of the shortest usable line, "HTTP/1.1 200": seven prefix characters, the
  // minor version, a blank and three digits.
  if (text == nullptr || length < 12) return 0;
  const CHAR8 prefix[] = "HTTP/1.";
  for (UINTN i = 0; i < 7; ++i)
    if (text[i] != prefix[i]) return 0;
  if (text[7] < '0' || text[7] > '9' || text[8] != ' ') return 0;
  UINT32 code = 0;
  for (UINTN i = 9; i < 12; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    code = code * 10 + static_cast<UINT32>(text[i] - '0');
  }
  // A fourth digit is refused, so "HTTP/1.1 2000" does not pass as 200. Text that ends right after
  // the code is accepted.
  if (length > 12 && text[12] != ' ' && text[12] != '\r') return 0;
  return code;
}

EFI_STATUS HttpParseResponseHead(const UINT8 *bytes, UINTN length, HTTP_RESPONSE_HEAD *head) {
  if (bytes == nullptr || head == nullptr) return EFI_INVALID_PARAMETER;
  *head = {};
  // The blank line must lie within the first HTTP_HEAD_MAX bytes, even when more bytes have
  // already arrived.
  UINTN scan = length < HTTP_HEAD_MAX ? length : HTTP_HEAD_MAX;
  UINTN end = 0;
  // Written as `i + 3 < scan` because `scan - 3` would wrap for fewer than three bytes.
  for (UINTN i = 0; i + 3 < scan; ++i) {
    if (bytes[i] == '\r' && bytes[i + 1] == '\n' && bytes[i + 2] == '\r' && bytes[i + 3] == '\n') {
      end = i + 4;
      break;
    }
  }
  // Below the limit more bytes may still complete the head, so the caller can receive and parse
  // again; at the limit waiting cannot help.
  if (end == 0) return length >= HTTP_HEAD_MAX ? EFI_PROTOCOL_ERROR : EFI_NOT_READY;
  head->HeadLength = end;
  head->StatusCode = GetResponseCode(reinterpret_cast<const CHAR8 *>(bytes), end);
  // A code of "000" also ends here, since 0 stands for no status line.
  if (head->StatusCode == 0) return EFI_PROTOCOL_ERROR;
  UINTN at = 0;
  while (at < end && bytes[at] != '\n') ++at;
  ++at;  // past the status line
  while (at + 2 <= end) {
    UINTN lineEnd = at;
    while (lineEnd < end && bytes[lineEnd] != '\n') ++lineEnd;
    UINTN line = lineEnd;
    if (line > at && bytes[line - 1] == '\r') --line;
    if (line == at) break;  // the blank line
    UINTN colon = at;
    while (colon < line && bytes[colon] != ':') ++colon;
    // A field without a colon or with blanks before it is malformed.
    if (colon == line || colon == at || bytes[colon - 1] == ' ' || bytes[colon - 1] == '\t')
      return EFI_PROTOCOL_ERROR;
    UINTN value = colon + 1, valueEnd = line;
    while (value < valueEnd && (bytes[value] == ' ' || bytes[value] == '\t')) ++value;
    while (valueEnd > value && (bytes[valueEnd - 1] == ' ' || bytes[valueEnd - 1] == '\t')) --valueEnd;
    if (NameIs(bytes + at, colon - at, "content-length")) {
      if (value == valueEnd) return EFI_PROTOCOL_ERROR;
      UINT64 number = 0;
      for (UINTN i = value; i < valueEnd; ++i) {
        // The bound is checked before multiplying: at most 1844674407370955160 passes, and ten
        // times that plus 9 still fits 64 bits. Signs, inner blanks and lists such as "12, 12"
        // fail the digit test.
        if (bytes[i] < '0' || bytes[i] > '9' || number > (0xFFFFFFFFFFFFFFFFULL - 9) / 10) return EFI_PROTOCOL_ERROR;
        number = number * 10 + (bytes[i] - '0');
      }
      // A repeated field is accepted only with the same number, so the body length is never
      // ambiguous.
      if (head->HasContentLength && head->ContentLength != number) return EFI_PROTOCOL_ERROR;
      head->HasContentLength = TRUE;
      head->ContentLength = number;
    } else if (NameIs(bytes + at, colon - at, "transfer-encoding")) {
      if (ListHas(bytes + value, valueEnd - value, "chunked")) head->Chunked = TRUE;
    } else if (NameIs(bytes + at, colon - at, "content-encoding")) {
      // The value must be "identity" and nothing else: "identity, gzip" holds the token but is 14
      // characters long, so it counts as encoded. An empty value does too.
      if (!ListHas(bytes + value, valueEnd - value, "identity") || valueEnd - value != 8) head->Encoded = TRUE;
    }
    at = lineEnd + 1;
  }
  return EFI_SUCCESS;
}
