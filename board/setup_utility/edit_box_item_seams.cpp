// Seam for the edit-box item's commit flags: no edit box commits yet, so the
// word is always at rest (0).
#include "setup_utility.h"

UINT64 EFIAPI GetTextInputFlags() { return 0; }
