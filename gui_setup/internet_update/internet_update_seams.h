// Seam for the internet-update page: not built; its three text fields and
// sixteen address octets are what the page's items read and write.
#pragma once

#include "uefi/uefi.h"

constexpr UINT32 kInternetFieldCount = 3;
constexpr UINT32 kInternetFieldChars = 64;
extern CHAR16 gInternetFields[kInternetFieldCount][kInternetFieldChars];
extern UINT16 gInternetOctets[16];
