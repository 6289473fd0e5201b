// Question-level services: the op-code field readers, date and time
// questions over their three storage kinds, the question-changed callback,
// an action question's configuration string, protected questions and a
// page's question by id.
#pragma once

#include "control_info.h"
#include "uefi/uefi.h"

// Op-code field readers: 0 for a null op-code, one without the field, or
// one too short to hold it.
UINT16 GetIfrPromptId(const UINT8 *op);
UINT16 GetIfrHelpId(const UINT8 *op);
UINT16 GetIfrTitleId(const UINT8 *op);
UINT64 GetIfrMinimum(const UINT8 *op);
UINT64 GetIfrMaximum(const UINT8 *op);
UINT64 GetIfrStep(const UINT8 *op);

// Date or time of a question: the real-time clock, the wake-up time, or
// its varstore bytes (date: UINT16 year, UINT8 month, UINT8 day; time:
// hour, minute, second). EFI_UNSUPPORTED for the reserved storage kind.
EFI_STATUS ReadDateTimeQuestion(const CONTROL_INFO *control, EFI_TIME *time);
// Writes it back. Into a varstore, a month, day, hour, minute or second out
// of range keeps the stored one when that is valid, else the lowest valid
// value.
EFI_STATUS WriteDateTimeQuestion(const CONTROL_INFO *control, const EFI_TIME *time);

// Sends "changed" with a 64-bit value to the driver of `hiiHandle`, then
// applies the pending form updates (their status is returned).
EFI_STATUS SendQuestionChangedCallback(UINT64 hiiHandle, UINT16 questionId, UINT64 value);

// Routes the configuration string of an ACTION question that carries one.
EFI_STATUS RouteActionConfigString(const CONTROL_INFO *control);

// 1 for questions of the two password variables (indexes 5 and 6).
UINT8 IsProtectedQuestion(const CONTROL_INFO *control);

// Position of the first question of `page` with `questionId`.
EFI_STATUS FindPageControlByQuestionId(UINT32 page, UINT16 questionId, UINT32 *position);

// Copies the control's op-codes from its condition (or its statement when
// it has none) up to and including its statement into a new zeroed pool
// buffer with count x 28 + 40 more bytes, for options to be appended;
// points the control at the copy and returns the copied statement. Null
// when out of memory or the control has no statement.
UINT8 *CloneControlIfrData(UINT32 count, CONTROL_INFO *control);
// Frees the copy CloneControlIfrData made for a control (none: nothing);
// its statement and condition are cleared.
VOID ReleaseControlIfrCopy(CONTROL_INFO *control);
