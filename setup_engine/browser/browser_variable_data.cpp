// Writing a block into the form browser's current data (see form_browser.h).
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_browser.h"
#include "uefi/protocols/hii_config_routing.h"

namespace {

// The header the browser's configuration text is appended to; it stands in
// for the real one, which the browser adds itself on send.
const CHAR16 kPlaceholder[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&";
// Leaves out the terminating zero, so the browser's text overwrites that zero and directly follows
// the last '&'.
constexpr UINTN kPlaceholderChars = sizeof(kPlaceholder) / sizeof(CHAR16) - 1;

// Text shorter than the prefix fails at its own terminating zero, so nothing behind it is read.
BOOLEAN Matches(const CHAR16 *at, const char *prefix) {
  for (; *prefix != 0; prefix++, at++) {
    if (*at != static_cast<CHAR16>(*prefix)) return FALSE;
  }
  return TRUE;
}

BOOLEAN IsHex(CHAR16 ch) { return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F'); }

}  // namespace

// Works in place because the write position never passes the read position.
// "OFFSET=0&WIDTH=2&VALUE=1a2b&OFFSET=4" becomes "OFFSET=0&WIDTH=2&OFFSET=4".
VOID RemoveValueFields(CHAR16 *text) {
  if (text == nullptr) return;
  CHAR16 *out = text;
  for (const CHAR16 *in = text; *in != 0;) {
    if (Matches(in, "&VALUE=")) {
      in += 7;
      while (IsHex(*in)) in++;
      continue;
    }
    *out++ = *in++;
  }
  *out = 0;
}

EFI_STATUS SetBrowserVariableData(UINTN size, const UINT8 *block, const EFI_GUID *guid, const CHAR16 *name) {
  if (block == nullptr || size == 0) return EFI_INVALID_PARAMETER;
  EFI_FORM_BROWSER2_PROTOCOL *browser = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_FORM_BROWSER2_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&browser))) ||
      EFI_ERROR(
          gBS->LocateProtocol(&EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&routing)))) {
    return EFI_NOT_FOUND;
  }
  UINTN needed = 0;
  EFI_STATUS status = browser->BrowserCallback(browser, &needed, nullptr, TRUE, guid, name);
  // The call with size 0 is meant to fail and report the size. Success here means the browser has
  // no text for the variable.
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  UINTN bytes = needed + sizeof(kPlaceholder);
  CHAR16 *request = static_cast<CHAR16 *>(AllocZeroedPool(bytes));
  if (request == nullptr) return EFI_OUT_OF_RESOURCES;
  memcpy(request, kPlaceholder, sizeof(kPlaceholder));
  UINTN room = needed;
  status = browser->BrowserCallback(browser, &room, request + kPlaceholderChars, TRUE, guid, name);
  EFI_STRING response = nullptr;
  if (!EFI_ERROR(status)) {
    // The request may name only offsets and widths; BlockToConfig takes the values from the block.
    RemoveValueFields(request);
    const CHAR16 *progress = nullptr;
    status = routing->BlockToConfig(routing, request, block, size, &response, &progress);
  }
  // Freed before the status is tested, so the failure path needs no release of its own.
  FreePoolAndClear(&request);
  if (EFI_ERROR(status)) return status;
  // The browser puts its own header before what it is sent.
  EFI_STRING body = response;
  UINTN length = 0;
  while (response[length] != 0) length++;
  // The length is compared first so that memcmp stays inside a short response. A response with
  // another header is sent whole.
  if (length >= kPlaceholderChars && memcmp(response, kPlaceholder, kPlaceholderChars * sizeof(CHAR16)) == 0) {
    body = response + kPlaceholderChars;
  }
  UINTN sendSize = 0;
  status = browser->BrowserCallback(browser, &sendSize, body, FALSE, guid, name);
  // The body points into the response, so the response must live until the send is done.
  FreePoolAndClear(&response);
  return status;
}

