// Reading the numeric range records (see item_data.h).
#include "item_data.h"

#include <cstring>

BOOLEAN ReadItemRange(const VOID *data, INT32 type, ITEM_RANGE *range) {
  if (data == nullptr || range == nullptr || type < GUI_DATA_INT8_RANGE || type > GUI_DATA_UINT64_RANGE) return FALSE;
  UINT32 code = 0;
  memcpy(&code, data, sizeof(code));
  if (INT32(code) != type) return FALSE;
  *range = ITEM_RANGE{};
  range->isSigned = type <= GUI_DATA_INT64_RANGE;
  switch ((type - GUI_DATA_INT8_RANGE) % 4) {
    case 0: {
      ITEM_RANGE8 r;
      memcpy(&r, data, sizeof(r));
      *range = ITEM_RANGE{r.Minimum, r.Maximum, r.Step, r.Display, 1, range->isSigned};
      break;
    }
    case 1: {
      ITEM_RANGE16 r;
      memcpy(&r, data, sizeof(r));
      *range = ITEM_RANGE{r.Minimum, r.Maximum, r.Step, r.Display, 2, range->isSigned};
      break;
    }
    case 2: {
      ITEM_RANGE32 r;
      memcpy(&r, data, sizeof(r));
      *range = ITEM_RANGE{r.Minimum, r.Maximum, r.Step, r.Display, 4, range->isSigned};
      break;
    }
    default: {
      ITEM_RANGE64 r;
      memcpy(&r, data, sizeof(r));
      *range = ITEM_RANGE{r.Minimum, r.Maximum, r.Step, r.Display, 8, range->isSigned};
      break;
    }
  }
  // A signed range's limits are sign-extended from their width.
  if (range->isSigned && range->width < 8) {
    UINT32 shift = 64 - 8 * range->width;
    range->minimum = UINT64(INT64(range->minimum << shift) >> shift);
    range->maximum = UINT64(INT64(range->maximum << shift) >> shift);
  }
  return TRUE;
}
