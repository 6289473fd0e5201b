// Seam for the page helpers of the boot-manager actions, not built: no
// text-mode page exists to hold a control, and no special action is run.
#include "question_controls.h"

CONTROL *FindPageControl(UINT16, UINT64, UINT16) { return nullptr; }
BOOLEAN RunBootManagerControlAction(CONTROL *) { return FALSE; }
