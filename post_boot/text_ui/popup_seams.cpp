// Seam for the text-mode frames and the input-rejected extension point: no
// frame record exists to give a width, the extension point has no member,
// and the layout takes its 80-column defaults.
#include "popups.h"
#include "question_storage.h"

UINT16 FrameControlWidth(VOID *) { return 0; }

// The edit box asks for the width by op-code alone; the op-code is whole.
UINT16 GetIfrStorageWidth(const UINT8 *opCode) {
  return opCode != nullptr ? GetIfrStorageWidth(opCode, opCode[1] & 0x7Fu) : 0;
}

// The input-rejected extension point has no member yet.
VOID NotifyInputRejected() {}

// The text-mode setup layout is not built: its defaults for 80 columns.
UINT8 gControlLeftMargin = 2;
UINT8 gLabelColumns = 24;
UINT8 gValueMargin = 2;
