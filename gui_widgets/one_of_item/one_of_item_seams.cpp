// Seam for COneOfItem (see one_of_item_seams.h).
#include "one_of_item_seams.h"

#include <cstring>

#include "item_data.h"
#include "post_input.h"

// Keeps an option index in current and shows the matching text, or nothing when the list is
// missing or the index is past its end. SetValue and SetData each refresh the text, so either may
// come first; keys and clicks step the index through Choose, which also reports it.
UINT32 COneOfItem::OptionCount() const {
  if (data == nullptr || dataType != GUI_DATA_OPTIONS) return 0;
  const GUI_OPTION_LIST *list = static_cast<const GUI_OPTION_LIST *>(data);
  return list->options != nullptr ? list->count : 0;
}

VOID COneOfItem::ShowCurrent() {
  const GUI_OPTION_LIST *list = static_cast<const GUI_OPTION_LIST *>(data);
  ShowText(current < OptionCount() ? list->options[current].text : nullptr);
}

VOID COneOfItem::SetValue(VOID *buffer, UINTN size) {
  CWidget::SetValue(buffer, size);
  if (value == nullptr) return;
  UINT64 index = 0;
  // A size of 0 or above 8 copies 8 bytes; a shorter value fills only the low bytes of the zeroed
  // index.
  memcpy(&index, value, size != 0 && size < sizeof(index) ? size : sizeof(index));
  current = UINT32(index);
  ShowCurrent();
}

VOID COneOfItem::SetData(VOID *newData) {
  CWidget::SetData(newData);
  ShowCurrent();
}

VOID COneOfItem::Choose(UINT32 index) {
  current = index;
  ShowCurrent();
  UINT32 chosen = index;
  ReportToCallback(this, GUI_CALLBACK_ACTIVATE, &chosen);
}

BOOLEAN COneOfItem::HandleAction(UINT32 action) {
  BOOLEAN next = action == ENGINE_ACTION_SELECT || action == ENGINE_ACTION_INCREMENT;
  if (!next && action != ENGINE_ACTION_DECREMENT) return CWidget::HandleAction(action);
  UINT32 count = OptionCount();
  if (ItemInert(this) || count == 0) return FALSE;
  // Adding count before subtracting 1 keeps the unsigned step from wrapping below zero: with 3
  // options, index 0 goes back to (0 + 3 - 1) % 3 = 2.
  Choose(next ? (current + 1) % count : (current + count - 1) % count);
  return TRUE;
}

VOID COneOfItem::OnClick(INT32, INT32, UINT32, CViewNode *) {
  UINT32 count = OptionCount();
  if (ItemInert(this) || count == 0) return;
  Choose((current + 1) % count);
}
