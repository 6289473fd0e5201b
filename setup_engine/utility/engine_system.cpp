// Named-event broadcast, timer clean-up, configuration tables, status codes
// and the HOB walk.
#include "driver_runtime.h"
#include "engine_utility.h"

// SignalProtocolEvent: a null interface of `guid` installed on a new handle
// and removed at once wakes every RegisterProtocolNotify event for the GUID.
// Returns the failure of either step (a failed install signals nobody).
EFI_STATUS SignalProtocolEvent(const EFI_GUID *guid) {
  if (guid == nullptr || gBS == nullptr) return EFI_INVALID_PARAMETER;
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = gBS->InstallProtocolInterface(&handle, guid, EFI_NATIVE_INTERFACE, nullptr);
  if (EFI_ERROR(status)) return status;
  status = gBS->UninstallProtocolInterface(handle, guid, nullptr);
  return EFI_ERROR(status) ? status : EFI_SUCCESS;
}

// CloseTimerEvent: closes the event a variable holds and clears the variable.
VOID CloseTimerEvent(EFI_EVENT *event) {
  if (event == nullptr || *event == nullptr) return;
  if (gBS != nullptr) gBS->CloseEvent(*event);
  *event = nullptr;
}

// LookupConfigTable: the vendor table of the system table's entry for `guid`.
VOID *LookupConfigTable(const EFI_GUID *guid) {
  if (guid == nullptr || gST == nullptr || gST->ConfigurationTable == nullptr) return nullptr;
  for (UINTN index = 0; index < gST->NumberOfTableEntries; ++index) {
    if (gST->ConfigurationTable[index].VendorGuid == *guid) return gST->ConfigurationTable[index].VendorTable;
  }
  return nullptr;
}

// SendStatusCode: the protocol is located on every call, so a reinstalled
// status-code service is always the one reached. type, value: the code.
// Returns the locate failure or the report's status.
EFI_STATUS SendStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value) {
  if (gBS == nullptr) return EFI_NOT_READY;
  EFI_STATUS_CODE_PROTOCOL *statusCode = nullptr;
  EFI_STATUS status =
      gBS->LocateProtocol(&EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&statusCode));
  if (EFI_ERROR(status)) return status;
  if (statusCode == nullptr || statusCode->ReportStatusCode == nullptr) return EFI_NOT_FOUND;
  return statusCode->ReportStatusCode(type, value, 0, nullptr, nullptr);
}

// Error code of the engine's text reports: class software, subclass DXE
// boot-service driver, operation "invalid parameter".
constexpr EFI_STATUS_CODE_VALUE SETUP_REPORT_CODE = 0x03050000 | 0x0005;

// ReportSetupText: the text goes out as ASCII, once with an error code and
// once as debug output; reporting has no failure of its own to report.
VOID ReportSetupText(const CHAR16 *text) {
  if (gBS == nullptr || text == nullptr) return;
  CHAR8 *ascii = UnicodeToAsciiDup(text);
  if (ascii == nullptr) return;
  EFI_STATUS_CODE_PROTOCOL *statusCode = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID, nullptr,
                                     reinterpret_cast<VOID **>(&statusCode))) &&
      statusCode != nullptr && statusCode->ReportStatusCode != nullptr) {
    EFI_STATUS_CODE_STRING_DATA data = {};
    data.DataHeader.HeaderSize = sizeof(EFI_STATUS_CODE_DATA);
    data.DataHeader.Size = sizeof(data) - sizeof(EFI_STATUS_CODE_DATA);
    data.DataHeader.Type = EFI_STATUS_CODE_DATA_TYPE_STRING_GUID;
    data.StringType = EfiStringAscii;
    data.String.Ascii = ascii;
    statusCode->ReportStatusCode(EFI_ERROR_CODE | EFI_ERROR_MINOR, SETUP_REPORT_CODE, 0, nullptr, &data.DataHeader);
    statusCode->ReportStatusCode(EFI_DEBUG_CODE, 0, 0, nullptr, &data.DataHeader);
  }
  FreePoolAndClear(&ascii);
}

VOID ReportEngineFailure(const CHAR8 *what, EFI_STATUS status) {
  if (!EFI_ERROR(status) || what == nullptr) return;
  CHAR16 text[200];
  FormatUnicodeString(text, sizeof(text) / sizeof(text[0]), u"Setup: %a failed: %r\n", reinterpret_cast<UINT64>(what),
                      static_cast<UINT64>(status));
  ReportSetupText(text);
}

// FindCapsuleHob: steps by each HOB's length from the HOB after *hob to the
// next capsule HOB and stores it. A HOB shorter than its header would stall
// or misalign the walk, so it ends the search like the end-of-list HOB.
EFI_STATUS FindCapsuleHob(VOID **hob) {
  if (hob == nullptr || *hob == nullptr) return EFI_INVALID_PARAMETER;
  const UINT8 *at = static_cast<const UINT8 *>(*hob);
  for (bool first = true;; first = false) {
    const EFI_HOB_GENERIC_HEADER *header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(at);
    if (header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) return EFI_NOT_FOUND;
    if (!first && header->HobType == EFI_HOB_TYPE_UEFI_CAPSULE) {
      *hob = const_cast<UINT8 *>(at);
      return EFI_SUCCESS;
    }
    if (header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) return EFI_NOT_FOUND;
    at += header->HobLength;
  }
}
