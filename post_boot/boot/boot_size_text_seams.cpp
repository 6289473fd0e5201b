// Seam for the drive names' whole-disk lookup: answers the handle it is given.
#include "driver_runtime.h"
#include "boot_size_text_seams.h"

EFI_HANDLE WholeDiskHandle(EFI_HANDLE handle) { return handle; }
