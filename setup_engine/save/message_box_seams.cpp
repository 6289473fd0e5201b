// Recording stand-in for the modal message box (see message_box_seams.h).
#include "message_box_seams.h"

UINT8 gModalMessageBoxAnswer = MESSAGE_BOX_ANSWER_YES;
const MESSAGE_BOX_TEMPLATE *gLastModalMessageBox;
UINT32 gModalMessageBoxCount;

UINT8 ShowModalMessageBox(const MESSAGE_BOX_TEMPLATE *box) {
  gLastModalMessageBox = box;
  gModalMessageBoxCount++;
  return gModalMessageBoxAnswer;
}
