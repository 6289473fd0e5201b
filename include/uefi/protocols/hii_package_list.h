// The package list a driver image carries: the interface installed on the
// image handle is the address of the list header itself.
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/hii/hii_package.h"

inline constexpr EFI_GUID EFI_HII_PACKAGE_LIST_PROTOCOL_GUID =
    EFI_GUID_INIT(0x6A1EE763, 0xD47A, 0x43B4, 0xAA, 0xBE, 0xEF, 0x1D, 0xE2, 0xAB, 0x56, 0xFC);

typedef EFI_HII_PACKAGE_LIST_HEADER *EFI_HII_PACKAGE_LIST_PROTOCOL;
