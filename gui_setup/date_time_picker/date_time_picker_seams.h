// Seam for the date and time picker dialog: not built; its EFI_TIME is
// what the picker's fields read and write.
#pragma once

#include "uefi/uefi.h"

extern EFI_TIME gPickerTime;
