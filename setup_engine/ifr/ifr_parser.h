// The IFR form-set parser: turns the forms package of one HII form set into
// pages, controls, variables and GUID entries of the form model's work
// tables (form_tables.h).
#pragma once

#include "control_info.h"
#include "form_set_item.h"
#include "uefi/uefi.h"

inline constexpr EFI_GUID VENDOR_SETUP_FORMSET_GUID =
    EFI_GUID_INIT(0xF22FC20C, 0x8CF4, 0x45EB, 0x8E, 0x06, 0xAD, 0x4E, 0x50, 0xB9, 0x5D, 0xD3);
inline constexpr EFI_GUID VENDOR_MAIN_FORMSET_GUID =
    EFI_GUID_INIT(0x337F4407, 0x5AEE, 0x4B83, 0xB2, 0xA7, 0x4E, 0xAD, 0xCA, 0x30, 0x88, 0xCD);
inline constexpr EFI_GUID VENDOR_FORMSET_KIND_GUID =
    EFI_GUID_INIT(0x7FDE1BF0, 0xD936, 0x4E50, 0xAE, 0xF6, 0x56, 0xA1, 0x6D, 0x46, 0x1C, 0xB6);

// Parses one form set into the work tables. EFI_UNSUPPORTED for a package
// that is not a forms package; EFI_VOLUME_CORRUPTED for a damaged one
// (truncated, an op-code of length 0 or shorter than its fields or running
// past the end, scopes left open or closed twice), which adds nothing;
// EFI_ABORTED for an unaccepted class GUID (nothing added) or the vendor
// setup form set outside SendForm (pages added); EFI_INVALID_PARAMETER for a
// form map shorter than 22 bytes; EFI_OUT_OF_RESOURCES. Sets item->Parsed
// except on the early failures; recoverable damage is noted in
// item->Problems.
EFI_STATUS ParseFormSet(FORM_SET_ITEM *item);

// 0x0A, or 0x1F when the checkbox's scope holds a GUID op-code with
// VENDOR_FORMSET_KIND_GUID.
UINT16 GetCheckboxControlType(const CONTROL_INFO *control);

// Checks the op-code framing of `length` bytes of IFR: every op-code at
// least 2 bytes and as long as its fixed fields, none past the end, every
// END closing an open scope and every scope closed at the end.
EFI_STATUS ValidateIfrStream(const UINT8 *ops, UINT32 length);
