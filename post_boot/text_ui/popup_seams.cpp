// Seam for the post manager, the text-mode frames and the engine's question
// helpers, built on other branches: the post state is a plain variable, no
// frame record exists to give a width, and a statement's title is the
// prompt of its header.
#include "popups.h"

UINT8 gPostState;

UINT16 GetIfrTitleId(const UINT8 *opCode) {
  if (opCode == nullptr || (opCode[1] & 0x7F) < 4) {
    return 0;
  }
  return static_cast<UINT16>(opCode[2] | (opCode[3] << 8));
}

UINT16 FrameControlWidth(VOID *) { return 0; }
