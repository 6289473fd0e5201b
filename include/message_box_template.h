// MESSAGE_BOX_TEMPLATE: the static record a modal message box is built
// from, the program's templates, the box types and the Yes answer. The
// engine's confirmations and the post-time boxes share them.
#pragma once

#include "uefi/uefi_base.h"

enum : UINT8 {
  MESSAGE_BOX_NO_BUTTONS = 0,
  MESSAGE_BOX_OK = 1,
  MESSAGE_BOX_OK_CANCEL = 2,
  MESSAGE_BOX_YES_NO = 3,
  MESSAGE_BOX_CUSTOM = 4,
  MESSAGE_BOX_PROGRESS = 5,
};

// The static record a modal message box is built from (24 bytes).
struct MESSAGE_BOX_TEMPLATE {
  UINT16 Reserved0;
  UINT16 TitleId;
  UINT32 Reserved4;
  UINT64 HiiHandle;  // all ones: the program's own strings
  UINT16 MessageId;
  UINT8 Reserved18[6];
};
static_assert(sizeof(MESSAGE_BOX_TEMPLATE) == 24, "MESSAGE_BOX_TEMPLATE layout");

// The program's message-box templates, in their stored order.
extern MESSAGE_BOX_TEMPLATE gMessageBoxTemplates[17];
enum : UINT32 {
  MESSAGE_BOX_TEMPLATE_LOAD_PREVIOUS = 0,
  MESSAGE_BOX_TEMPLATE_LOAD_FAIL_SAFE = 1,
  MESSAGE_BOX_TEMPLATE_LOAD_OPTIMIZED = 2,
  MESSAGE_BOX_TEMPLATE_SAVE = 3,
  MESSAGE_BOX_TEMPLATE_SAVE_AND_EXIT = 4,
  MESSAGE_BOX_TEMPLATE_EXIT_WITHOUT_SAVING = 5,
  MESSAGE_BOX_TEMPLATE_SAVE_AND_RESET = 6,
  MESSAGE_BOX_TEMPLATE_RESET_WITHOUT_SAVING = 7,
  MESSAGE_BOX_TEMPLATE_GENERAL_HELP = 8,
};
// The button a Yes/No box answers for Yes.
constexpr UINT8 MESSAGE_BOX_ANSWER_YES = 0;
