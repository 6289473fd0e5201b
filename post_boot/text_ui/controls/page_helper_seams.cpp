// Seam for the page helper of the boot-manager actions, not built: no
// control is found on a page.
#include "question_controls.h"

CONTROL *FindPageControl(UINT16, UINT64, UINT16) { return nullptr; }
