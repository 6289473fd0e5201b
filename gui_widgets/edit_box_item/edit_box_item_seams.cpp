// Seam for CEditBoxItem (see edit_box_item_seams.h).
#include "edit_box_item_seams.h"

#include <cstring>

#include "engine_utility.h"
#include "item_data.h"
#include "post_input.h"

namespace {

BOOLEAN IsNumberType(INT32 type) {
  return (type >= GUI_VALUE_UINT8 && type <= GUI_VALUE_UINT64) || (type >= GUI_VALUE_INT8 && type <= GUI_VALUE_INT64);
}

}  // namespace

VOID CEditBoxItem::ShowValue() {
  if (value == nullptr) return;
  if (IsNumberType(valueType)) {
    ITEM_RANGE range{};
    INT32 display = ReadItemRange(data, dataType, &range) ? range.display : GUI_DISPLAY_DECIMAL;
    CHAR16 *text = nullptr;
    if (!EFI_ERROR(IntegerValueToText(value, &text, valueType, display))) ShowText(text);
    FreePoolAndClear(&text);
    return;
  }
  if (valueType == GUI_VALUE_STRING_114) {
    ShowText(nullptr);  // a password is never shown
    return;
  }
  // The text is as long as the value holds, terminated or not.
  UINTN chars = valueSize != 0 ? valueSize / sizeof(CHAR16) : 0;
  CHAR16 *text = static_cast<CHAR16 *>(AllocZeroedPool((chars + 1) * sizeof(CHAR16)));
  if (text == nullptr) return;
  memcpy(text, value, chars * sizeof(CHAR16));
  ShowText(text);
  FreePoolAndClear(&text);
}

VOID CEditBoxItem::SetValue(VOID *buffer, UINTN size) {
  CWidget::SetValue(buffer, size);
  valueSize = size;
  ShowValue();
}

BOOLEAN CEditBoxItem::HandleAction(UINT32 action) {
  if (action != ENGINE_ACTION_INCREMENT && action != ENGINE_ACTION_DECREMENT) return CWidget::HandleAction(action);
  ITEM_RANGE range{};
  INT64 now = 0;
  if (ItemInert(this) || !IsNumberType(valueType) || !ReadItemRange(data, dataType, &range) ||
      !ReadIntegerValue(value, &now, valueType)) {
    return FALSE;
  }
  UINT64 step = range.step != 0 ? range.step : 1;
  BOOLEAN up = action == ENGINE_ACTION_INCREMENT;
  UINT64 next = UINT64(now);
  // Compared in the question's sign; the distance to the limit is taken
  // unsigned, so no step runs past a limit or overflows.
  if (range.isSigned) {
    INT64 low = INT64(range.minimum), high = INT64(range.maximum);
    if (up) {
      next = now >= high || UINT64(high) - UINT64(now) < step ? UINT64(high) : UINT64(now) + step;
    } else {
      next = now <= low || UINT64(now) - UINT64(low) < step ? UINT64(low) : UINT64(now) - step;
    }
  } else if (up) {
    next = next >= range.maximum || range.maximum - next < step ? range.maximum : next + step;
  } else {
    next = next <= range.minimum || next - range.minimum < step ? range.minimum : next - step;
  }
  if (range.width < 8) next &= (UINT64(1) << (8 * range.width)) - 1;
  UINTN stored = valueSize != 0 ? valueSize : range.width;
  memcpy(value, &next, stored < sizeof(next) ? stored : sizeof(next));
  ShowValue();
  UINT64 reported = next;
  ReportToCallback(this, GUI_CALLBACK_ACTIVATE, &reported);
  return TRUE;
}
