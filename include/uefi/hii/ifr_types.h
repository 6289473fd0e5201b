// Question values as forms, browsers and Config Access callbacks exchange
// them. IFR records are byte-packed, and so is the value union: 22 bytes,
// the size of its largest member (a cross-reference).
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/hii/hii_package.h"

#ifndef IFR_VALUE_TYPES_DECLARED
#define IFR_VALUE_TYPES_DECLARED

struct EFI_PACKED EFI_HII_TIME {
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
};
static_assert(sizeof(EFI_HII_TIME) == 3, "EFI_HII_TIME layout");

struct EFI_PACKED EFI_HII_DATE {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
};
static_assert(sizeof(EFI_HII_DATE) == 4, "EFI_HII_DATE layout");

struct EFI_PACKED EFI_HII_REF {
  EFI_QUESTION_ID QuestionId;
  EFI_FORM_ID FormId;
  EFI_GUID FormSetGuid;
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_HII_REF) == 22, "EFI_HII_REF layout");
static_assert(offsetof(EFI_HII_REF, FormSetGuid) == 4, "EFI_HII_REF layout");
static_assert(offsetof(EFI_HII_REF, DevicePath) == 20, "EFI_HII_REF layout");

union EFI_PACKED EFI_IFR_TYPE_VALUE {
  UINT8 u8;
  UINT16 u16;
  UINT32 u32;
  UINT64 u64;
  BOOLEAN b;
  EFI_HII_TIME time;
  EFI_HII_DATE date;
  EFI_STRING_ID string;
  EFI_HII_REF ref;
  // Buffer and ordered-list values: the bytes start here and may run past
  // the union; the value type and the question's storage width say how far.
  UINT8 buffer[1];
};
static_assert(sizeof(EFI_IFR_TYPE_VALUE) == 22, "EFI_IFR_TYPE_VALUE layout");
static_assert(alignof(EFI_IFR_TYPE_VALUE) == 1, "EFI_IFR_TYPE_VALUE is byte-packed");

#endif  // IFR_VALUE_TYPES_DECLARED
