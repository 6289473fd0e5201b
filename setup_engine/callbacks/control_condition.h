// The condition state of a control: shown, suppressed, grayed out, or for
// inconsistent-if and no-submit-if records, failing; from the IFR
// conditions that enclose its statement and the user-access bits of
// compiled controls.
#pragma once

#include "control_info.h"
#include "uefi/uefi.h"

// CONTROL_CONDITION values (2 is never produced).
constexpr UINT8 COND_SHOWN = 0;
constexpr UINT8 COND_SUPPRESSED = 1;
constexpr UINT8 COND_GRAYED_OUT = 3;
constexpr UINT8 COND_INCONSISTENT = 4;
constexpr UINT8 COND_NO_SUBMIT = 5;

// Scope levels the condition walk keeps; deeper scopes end the walk.
constexpr UINT32 MAX_CONDITION_LEVELS = 50;

// User-access bits of compiled controls (control flags bits 1-2).
constexpr UINT32 CONTROL_USER_ACCESS_MASK = 0x06;
constexpr UINT32 CONTROL_USER_ACCESS_SHIFT = 1;
constexpr UINT32 USER_ACCESS_GRAYED = 2;
constexpr UINT32 USER_ACCESS_HIDDEN = 3;
// `PASSWORD_ACCESS_LEVEL` of a user.
constexpr UINT32 PASSWORD_ACCESS_USER = 1;

// The password access level reached at the post-time prompt.
extern UINT32 gPasswordAccessLevel;

// The `CONTROL_CONDITION` of a control.
UINT8 EvaluateControlCondition(const CONTROL_INFO *control);
// The same for a temporary control with the HII handle, page and question
// id of `control` and the given condition and statement op-codes.
UINT8 EvaluateOpCodeCondition(const CONTROL_INFO *control, const UINT8 *conditionOp, const UINT8 *statementOp);
