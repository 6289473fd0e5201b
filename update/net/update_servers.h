// The update servers' host names, set when the program is built.
#pragma once

#include "uefi/uefi_base.h"

extern const CHAR8 gUpdateUploadServerName[];
extern const CHAR8 gUpdateDownloadServerName[];
