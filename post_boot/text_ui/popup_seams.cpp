// Seam for the text-mode frames and the input-rejected extension point: no
// frame record exists to give a width, the extension point has no member,
// and the layout takes its 80-column defaults.
#include "popups.h"

UINT16 FrameControlWidth(VOID *) { return 0; }

// The input-rejected extension point has no member yet.
VOID NotifyInputRejected() {}

// The text-mode setup layout is not built: its defaults for 80 columns.
UINT8 gControlLeftMargin = 2;
UINT8 gLabelColumns = 24;
UINT8 gValueMargin = 2;
