// The post-time message box that asks before a save, a discard or a load of
// defaults. The text-mode boxes are not part of this build yet: the
// stand-in records the template it was given and answers
// gModalMessageBoxAnswer (0, Yes, unless a test sets it).
#pragma once

#include "uefi/uefi.h"

constexpr UINT8 MESSAGE_BOX_YES_NO = 3;
constexpr UINT8 MESSAGE_BOX_ANSWER_YES = 0;
constexpr UINT8 MESSAGE_BOX_ANSWER_NO = 1;

struct MESSAGE_BOX_TEMPLATE {
  const CHAR16 *Title;
  const CHAR16 *Message;
  UINT8 Type;
};

extern UINT8 gModalMessageBoxAnswer;
extern const MESSAGE_BOX_TEMPLATE *gLastModalMessageBox;
extern UINT32 gModalMessageBoxCount;

UINT8 ShowModalMessageBox(const MESSAGE_BOX_TEMPLATE *box);
