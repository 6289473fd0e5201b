// The variable that a question's suppress-if or gray-out-if condition
// compares (EQ_ID_VAL / EQ_ID_VAL_LIST on another question), and the value
// it compares with when that variable is one of the blob's special ones.
#pragma once

#include "control_info.h"
#include "uefi/uefi.h"
#include "variable_info.h"

// Value of GetControlConditionValue when there is no comparison.
constexpr UINT16 CONDITION_VALUE_NONE = 0xFFFE;

// Variable index of the question the control's condition compares: looked
// up on the control's page first, then on the other pages of its HII
// handle; 0 when none.
UINT32 GetConditionVariableIndex(const CONTROL_INFO *control);
// The comparison op-code of the first condition (or a further one before
// the statement) whose compared variable is in the special-variable list,
// with that record in *special; null (and *special null) when none is.
const UINT8 *FindConditionVariable(const CONTROL_INFO *control, UINT32 *index, const VARIABLE_INFO **special);
// The compared value (EQ_ID_VAL: its value; EQ_ID_VAL_LIST: its first);
// CONDITION_VALUE_NONE without a comparison.
UINT16 GetControlConditionValue(const CONTROL_INFO *control, const VARIABLE_INFO **special);
// The comparison op-code whose value GetControlConditionValue answers, and
// in *index the variable of the question it compares (0 and null when the
// control's conditions compare no special variable).
const UINT8 *GetControlConditionVariable(const CONTROL_INFO *control, UINT32 *index);
