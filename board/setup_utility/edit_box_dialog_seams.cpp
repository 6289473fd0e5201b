// Seam for the graphical setup's edit-box dialog: returns success at once,
// leaving the buffer as it was.
#include "setup_utility.h"

EFI_STATUS EFIAPI EditBoxDialog(UINT64, UINT16, UINT16, CHAR16 *, UINT64) { return EFI_SUCCESS; }
