// NetDebugPrintRaw and NetDebugDump: the network client's debug output.
#include "net_debug.h"

#include <cstdarg>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "uefi/protocols/status_code.h"

namespace {

constexpr CHAR8 kOverflow[] = "... DEBUG BUFFER OVERFLOW!!!";

// Sends one ASCII text as a debug status code; nothing when the service is
// absent (debug output has no failure of its own to report).
VOID ReportAscii(const CHAR8 *text) {
  if (gBS == nullptr) return;
  EFI_STATUS_CODE_PROTOCOL *statusCode = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID, nullptr,
                                    reinterpret_cast<VOID **>(&statusCode))) ||
      statusCode == nullptr || statusCode->ReportStatusCode == nullptr)
    return;
  EFI_STATUS_CODE_STRING_DATA data = {};
  data.DataHeader.HeaderSize = sizeof(EFI_STATUS_CODE_DATA);
  data.DataHeader.Size = sizeof(data) - sizeof(EFI_STATUS_CODE_DATA);
  data.DataHeader.Type = EFI_STATUS_CODE_DATA_TYPE_STRING_GUID;
  data.StringType = EfiStringAscii;
  data.String.Ascii = text;
  statusCode->ReportStatusCode(EFI_DEBUG_CODE, 0, 0, nullptr, &data.DataHeader);
}

}  // namespace

// NetDebugPrintRaw: the ASCII format is widened for the engine's formatter,
// which is run with one character more than the buffer holds so that an
// overflow can be told from a text that just fits.
VOID NetDebugPrintRaw(const CHAR8 *format, ...) {
  if (format == nullptr) return;
  CHAR16 wideFormat[256];
  UINTN length = 0;
  while (format[length] != 0 && length + 1 < sizeof(wideFormat) / sizeof(wideFormat[0])) {
    wideFormat[length] = static_cast<UINT8>(format[length]);
    ++length;
  }
  wideFormat[length] = 0;
  // On the stack: a notify at callback level may print while the caller's
  // level is in the middle of a text.
  CHAR16 wide[NET_DEBUG_BUFFER_SIZE + 1];
  CHAR8 text[NET_DEBUG_BUFFER_SIZE];
  va_list arguments;
  va_start(arguments, format);
  UINTN count = VFormatUnicodeString(wide, NET_DEBUG_BUFFER_SIZE + 1, wideFormat, arguments);
  va_end(arguments);
  if (count == ~static_cast<UINTN>(0)) return;
  UINTN keep = count;
  if (count >= NET_DEBUG_BUFFER_SIZE) keep = NET_DEBUG_BUFFER_SIZE - sizeof(kOverflow);
  for (UINTN i = 0; i < keep; ++i) text[i] = wide[i] < 0x80 ? static_cast<CHAR8>(wide[i]) : '?';
  if (count >= NET_DEBUG_BUFFER_SIZE) {
    for (UINTN i = 0; i < sizeof(kOverflow); ++i) text[keep + i] = kOverflow[i];
  } else {
    text[keep] = 0;
  }
  ReportAscii(text);
}

VOID NetDebugDump(const UINT8 *bytes, UINTN count) {
  if (bytes == nullptr || count == 0) return;
  static const CHAR8 kDigits[] = "0123456789ABCDEF";
  CHAR8 line[16 * 3 + 2];
  for (UINTN at = 0; at < count; at += 16) {
    UINTN used = 0;
    for (UINTN i = at; i < count && i < at + 16; ++i) {
      line[used++] = kDigits[bytes[i] >> 4];
      line[used++] = kDigits[bytes[i] & 15];
      line[used++] = ' ';
    }
    line[used++] = '\n';
    line[used] = 0;
    ReportAscii(line);
  }
}
