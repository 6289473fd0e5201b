// Regular Expression protocol: matches a string against a pattern in one of
// the syntaxes the instance lists.
#pragma once

#include "uefi/uefi_base.h"

inline constexpr EFI_GUID EFI_REGULAR_EXPRESSION_PROTOCOL_GUID =
    EFI_GUID_INIT(0xB3F79D9A, 0x436C, 0xDC11, 0xB0, 0x52, 0xCD, 0x85, 0xDF, 0x52, 0x4C, 0xE6);

typedef EFI_GUID EFI_REGEX_SYNTAX_TYPE;

struct EFI_REGEX_CAPTURE {
  CHAR16 *CapturePtr;
  UINTN Length;
};
static_assert(sizeof(EFI_REGEX_CAPTURE) == 16, "EFI_REGEX_CAPTURE layout");

struct EFI_REGULAR_EXPRESSION_PROTOCOL;

// Captures (optional) receives a pool array the caller frees; its entries
// point into String.
typedef EFI_STATUS(EFIAPI *EFI_REGULAR_EXPRESSION_MATCH)(EFI_REGULAR_EXPRESSION_PROTOCOL *This, CHAR16 *String,
                                                         CHAR16 *Pattern, EFI_REGEX_SYNTAX_TYPE *SyntaxType,
                                                         BOOLEAN *Result, EFI_REGEX_CAPTURE **Captures,
                                                         UINTN *CapturesCount);
// RegExSyntaxTypeListSize is in bytes both ways.
typedef EFI_STATUS(EFIAPI *EFI_REGULAR_EXPRESSION_GET_INFO)(EFI_REGULAR_EXPRESSION_PROTOCOL *This,
                                                            UINTN *RegExSyntaxTypeListSize,
                                                            EFI_REGEX_SYNTAX_TYPE *RegExSyntaxTypeList);

struct EFI_REGULAR_EXPRESSION_PROTOCOL {
  EFI_REGULAR_EXPRESSION_MATCH MatchString;
  EFI_REGULAR_EXPRESSION_GET_INFO GetInfo;
};
static_assert(sizeof(EFI_REGULAR_EXPRESSION_PROTOCOL) == 16, "EFI_REGULAR_EXPRESSION_PROTOCOL layout");
