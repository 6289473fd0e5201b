// What a page node's widget is given: its display text or value bytes
// (SetValue), its data record (SetData: option lists, numeric ranges,
// text limits) and its state from the engine's conditions; the title path
// of a form page and the value list of an engine one-of question.
#pragma once

#include "page_model.h"
#include "uefi/uefi.h"

// An order record (every id of `ids`, its count not cut) with the ids in
// the same pool block, so the widget that frees the record frees them too;
// *length is the ids' bytes.
constexpr UINT64 kMaxOrderRecordIds = 0x7FFFFFFF;
EFI_STATUS BuildOrderRecord(const UINT16 *ids, UINT64 count, VOID **buffer, UINT32 *length);

// The display text of an item: a new pool buffer the caller owns and its
// length in bytes (a text's terminator counted). EFI_NOT_FOUND when the
// item has none (no descriptor, a suppressed one-of, ...), and then
// *buffer is null and *length 0.
EFI_STATUS GetControlDisplayText(PAGE_ITEM_DESCRIPTOR *descriptor, VOID **buffer, UINT32 *length);
// The node's data record (a new pool buffer the widget then owns); null
// when its kind needs none.
VOID *BuildNodeData(PAGE_NODE *node);
// 0 normal, 1 disabled or 2 hidden from the item's conditions; *state is
// left as it is when no rule applies.
VOID GetControlState(UINT8 *state, const PAGE_ITEM_DESCRIPTOR *descriptor);
// The titles of a page and its parents joined by "\"; null for page 0.
// gPagePathDepth counts the levels walked (the caller resets it).
CHAR16 *BuildPagePathText(UINT32 pageIndex);
extern UINT32 gPagePathDepth;
// (Re)builds the descriptor's one-of option record from the question's
// options; the previous record is freed.
EFI_STATUS BuildOneOfOptions(PAGE_ITEM_DESCRIPTOR *descriptor);

// The engine control a descriptor stands for (its own for engine items,
// the one its record names for system-information lines and control
// references); null for others.
CONTROL_INFO *DescriptorControl(const PAGE_ITEM_DESCRIPTOR *descriptor);
// Storage offset and width of an engine question (0, 0 without a
// statement).
UINT32 QuestionOffset(const CONTROL_INFO *control);
UINT32 QuestionWidth(const CONTROL_INFO *control);
// The control type (low 12 bits of the type field).
inline UINT16 ControlType(const CONTROL_INFO *control) {
  return control != nullptr ? UINT16(control->Type & CONTROL_TYPE_MASK) : 0;
}
// A string of a package (0: the program's own) in the current language.
CHAR16 *LoadItemString(UINT64 hiiHandle, UINT16 id);
// A pool copy of a text with its terminator; *length gets its bytes.
CHAR16 *CopyText(const CHAR16 *text, UINT32 *length);
