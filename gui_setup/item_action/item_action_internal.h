// The parts of the item action callback (item_action.h).
#pragma once

#include "page_model.h"

// Event 9 on an engine item (engine_actions.cpp) and on a page-table item
// (table_actions.cpp).
VOID EngineActivate(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *argument);
VOID TableActivate(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *argument);
// The date and time picker's fields, kept within their ranges.
VOID StorePickerField(UINT32 kind, UINT16 value);
