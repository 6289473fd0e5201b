// Seam for COptionList (see option_list_seams.h).
#include "option_list_seams.h"

#include <cstring>

#include "item_data.h"

// Copies at most two bytes of the value into a zeroed index and shows that entry's text; a missing
// list, another data type or an index past the end shows nothing.
VOID COptionList::SetValue(VOID *buffer, UINTN size) {
  CWidget::SetValue(buffer, size);
  if (value == nullptr) return;
  UINT16 index = 0;
  memcpy(&index, value, size != 0 && size < sizeof(index) ? size : sizeof(index));
  const GUI_OPTION_LIST *list = dataType == GUI_DATA_OPTIONS ? static_cast<const GUI_OPTION_LIST *>(data) : nullptr;
  ShowText(list != nullptr && list->options != nullptr && index < list->count ? list->options[index].text : nullptr);
}
