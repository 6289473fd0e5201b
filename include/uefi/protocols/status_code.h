// Status code reporting: the runtime protocol and the code layout.
#pragma once

#include "uefi/uefi_base.h"

// Reports progress, errors and debug text as a pair of packed 32-bit words with optional data. The
// type word holds the kind of report in its low byte and the severity in its top byte; the value
// word says what happened and where. Extra data starts with a common header whose GUID tells the
// reader how to interpret the rest.
typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;

struct EFI_STATUS_CODE_DATA {
  UINT16 HeaderSize;
  // Counts the bytes after the header only: 40 - 20 = 20 for a full EFI_STATUS_CODE_STRING_DATA.
  UINT16 Size;
  EFI_GUID Type;
};
static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20, "EFI_STATUS_CODE_DATA layout");

// The kinds are numbers, not flags (3 is not 1 with 2), so mask first and then compare. 0x80000002
// splits into EFI_ERROR_CODE and EFI_ERROR_MAJOR.
constexpr EFI_STATUS_CODE_TYPE EFI_STATUS_CODE_TYPE_MASK = 0x000000FF;
constexpr EFI_STATUS_CODE_TYPE EFI_PROGRESS_CODE = 0x00000001;
constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_CODE = 0x00000002;
constexpr EFI_STATUS_CODE_TYPE EFI_DEBUG_CODE = 0x00000003;
constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_MINOR = 0x40000000;
constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_MAJOR = 0x80000000;
// Includes the EFI_ERROR_MAJOR bit, so compare the whole masked severity to tell the two apart.
constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_UNRECOVERED = 0x90000000;
constexpr EFI_STATUS_CODE_TYPE EFI_STATUS_CODE_SEVERITY_MASK = 0xFF000000;

// A status code value: class, subclass and operation.
constexpr EFI_STATUS_CODE_VALUE EFI_STATUS_CODE_CLASS_MASK = 0xFF000000;
constexpr EFI_STATUS_CODE_VALUE EFI_STATUS_CODE_SUBCLASS_MASK = 0x00FF0000;
constexpr EFI_STATUS_CODE_VALUE EFI_STATUS_CODE_OPERATION_MASK = 0x0000FFFF;

inline constexpr EFI_GUID EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID =
    EFI_GUID_INIT(0xD2B2B828, 0x0826, 0x48A7, 0xB3, 0xDF, 0x98, 0x3C, 0x00, 0x60, 0x24, 0xF0);
// Data type of a debug string carried in status-code data.
inline constexpr EFI_GUID EFI_STATUS_CODE_DATA_TYPE_STRING_GUID =
    EFI_GUID_INIT(0x92D11080, 0x496F, 0x4D95, 0xBE, 0x7E, 0x03, 0x74, 0x88, 0x38, 0x2B, 0x0A);

typedef EFI_STATUS(EFIAPI *EFI_REPORT_STATUS_CODE)(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                                   UINT32 Instance, const EFI_GUID *CallerId,
                                                   EFI_STATUS_CODE_DATA *Data);

struct EFI_STATUS_CODE_PROTOCOL {
  EFI_REPORT_STATUS_CODE ReportStatusCode;
};

// Data record of type EFI_STATUS_CODE_DATA_TYPE_STRING_GUID: a string the
// report carries, by pointer, in one of three forms.
enum EFI_STRING_TYPE : UINT32 { EfiStringAscii, EfiStringUnicode, EfiStringToken };

struct EFI_STATUS_CODE_STRING_TOKEN {
  VOID *Handle;
  UINT16 Token;
};

struct EFI_STATUS_CODE_STRING_DATA {
  EFI_STATUS_CODE_DATA DataHeader;
  // Selects the valid member of String.
  EFI_STRING_TYPE StringType;
  union {
    const CHAR8 *Ascii;
    const CHAR16 *Unicode;
    EFI_STATUS_CODE_STRING_TOKEN Hii;
  } String;
};
static_assert(offsetof(EFI_STATUS_CODE_STRING_DATA, StringType) == 20, "EFI_STATUS_CODE_STRING_DATA layout");
static_assert(offsetof(EFI_STATUS_CODE_STRING_DATA, String) == 24, "EFI_STATUS_CODE_STRING_DATA layout");
// The token form sets the union's size: an 8-byte handle and a 2-byte token pad to 16, and 24 + 16
// = 40.
static_assert(sizeof(EFI_STATUS_CODE_STRING_DATA) == 40, "EFI_STATUS_CODE_STRING_DATA layout");
