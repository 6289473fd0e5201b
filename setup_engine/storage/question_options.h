// The options of a question: a checkbox's built-in pair, or the one-of
// options in its scope that are not suppressed, with their value width.
#pragma once

#include "control_info.h"
#include "uefi/uefi.h"

// The program's "Enabled" and "Disabled" string ids.
constexpr UINT16 SETUP_STRING_ENABLED = 5;
constexpr UINT16 SETUP_STRING_DISABLED = 6;

// Appends the options of the statement's scope to *texts / *values (pool
// arrays that start with room for 10 and grow by 10; null to start);
// *count and *capacity follow them.
EFI_STATUS GetOneOfOptions(const CONTROL_INFO *control, UINT16 **texts, UINT64 **values, UINT32 *count,
                           UINT32 *capacity);
// The options of a control and the HII handle their texts belong to; a
// question with the callback flag is reported interactive with its id.
EFI_STATUS GetControlOptions(const CONTROL_INFO *control, UINT64 *hiiHandle, UINT16 **texts, UINT64 **values,
                             UINT32 *count, BOOLEAN *interactive, UINT16 *questionId);
// Value type and width of the first option that is not suppressed:
// type 1 (2 bytes), 2 (4), 3 (8), else 0 (1). EFI_NOT_FOUND without one.
EFI_STATUS GetOptionValueWidth(const CONTROL_INFO *control, UINT8 *type, UINT8 *width);
