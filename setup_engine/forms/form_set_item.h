// FORM_SET_ITEM: one HII form set as the form loading keeps it: a copy of
// its forms package, its HII handle, class and subclass, and whether its
// pages are in the form model.
#pragma once

#include "uefi/uefi_base.h"

// Damage found in a form set that was loaded anyway (FORM_SET_ITEM Problems).
constexpr UINT32 FORM_PROBLEM_UNKNOWN_VARSTORE = 0x01;   // question made read-only
constexpr UINT32 FORM_PROBLEM_DUPLICATE_QUESTION = 0x02;
constexpr UINT32 FORM_PROBLEM_VARSTORE_REFUSED = 0x04;   // name too long for VARIABLE_INFO
constexpr UINT32 FORM_PROBLEM_TOO_MANY_DEFAULTS = 0x08;  // more than 255 default-store entries

struct FORM_SET_ITEM {
  UINT8 *Package;      // forms package with its header (owned by the loading)
  UINT64 HiiHandle;
  UINT16 Class;
  UINT16 SubClass;
  UINT32 Problems;
  UINT64 PackageSize;  // bytes of the copy
  UINT8 Parsed;
  UINT8 Reserved[15];
};
static_assert(sizeof(FORM_SET_ITEM) == 48, "FORM_SET_ITEM layout");
