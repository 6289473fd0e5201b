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

// The question helpers read a string (0x1C) or password (0x08) op-code.
UINT16 GetIfrPromptId(const UINT8 *opCode) { return GetIfrTitleId(opCode); }

UINT16 GetIfrMaximum(const UINT8 *opCode) {
  if (opCode == nullptr) {
    return 0;
  }
  if (opCode[0] == 0x1C && (opCode[1] & 0x7F) >= 16) {
    return opCode[14];
  }
  if (opCode[0] == 0x08 && (opCode[1] & 0x7F) >= 18) {
    return static_cast<UINT16>(opCode[15] | (opCode[16] << 8));
  }
  return 0;
}

UINT16 GetIfrVariableOffset(const UINT8 *opCode) {
  return opCode != nullptr && (opCode[1] & 0x7F) >= 12 ? static_cast<UINT16>(opCode[10] | (opCode[11] << 8)) : 0;
}

UINT16 GetIfrStorageWidth(const UINT8 *opCode) { return static_cast<UINT16>(GetIfrMaximum(opCode) * 2); }

// The input-rejected extension point has no member yet.
VOID NotifyInputRejected() {}

UINT16 GetIfrMinimum(const UINT8 *opCode) {
  if (opCode == nullptr) {
    return 0;
  }
  if (opCode[0] == 0x1C && (opCode[1] & 0x7F) >= 16) {
    return opCode[13];
  }
  if (opCode[0] == 0x08 && (opCode[1] & 0x7F) >= 18) {
    return static_cast<UINT16>(opCode[13] | (opCode[14] << 8));
  }
  return 0;
}

// The text-mode setup layout is not built: its defaults for 80 columns.
UINT8 gControlLeftMargin = 2;
UINT8 gLabelColumns = 24;
UINT8 gValueMargin = 2;
