// The probe's check of zlib in firmware: a round trip through deflate and
// inflate with pool allocation.
#pragma once

#include "uefi/uefi_base.h"

// Compresses data/size and inflates it back. Returns EFI_SUCCESS when the
// result is the input, EFI_UNSUPPORTED when the driver was built without
// zlib, another error when a step fails or the bytes differ.
EFI_STATUS CheckZlibRoundTrip(const UINT8 *data, UINT32 size);
