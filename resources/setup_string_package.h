// The program's own HII package list: its strings in nine languages, one
// string package a language, as the build compiles them. The start-up code
// registers it through the image's package-list protocol; string ids are in
// setup_string_ids.h.
#pragma once

#include "uefi/uefi_base.h"

extern const UINT8 gSetupStringPackageList[];
extern const UINTN gSetupStringPackageListSize;
