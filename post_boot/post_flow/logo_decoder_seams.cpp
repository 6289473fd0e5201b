// Seam for the logo decoders: no image format is decoded yet.
#include "post_flow.h"

EFI_STATUS ConvertBmpToBlt(VOID *, UINTN, VOID **, UINTN *, UINTN *, UINTN *) { return EFI_UNSUPPORTED; }
