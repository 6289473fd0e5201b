/*
 * Builds each value as a zero-filled record in its own buffer and writes the next links only in
 * Head(), so Head() must be called after the last addition.
 */
#include "gui_property_list.h"

#include <cstring>

namespace gui_test {

PropertyList &PropertyList::Bytes(INT32 id, const void *data, UINT16 size) {
  std::vector<uint8_t> record(GuiPropertyRecordSize(size), 0);
  auto *p = reinterpret_cast<GUI_PROPERTY *>(record.data());
  p->id = id;
  p->size = size;
  // With size 0, data may be null, which memcpy must not be given.
  if (size != 0) memcpy(p->value, data, size);
  records_.push_back(std::move(record));
  return *this;
}

PropertyList &PropertyList::Int(INT32 id, UINT32 value) { return Bytes(id, &value, 4); }
PropertyList &PropertyList::Byte(INT32 id, UINT8 value) { return Bytes(id, &value, 1); }
PropertyList &PropertyList::U16(INT32 id, UINT16 value) { return Bytes(id, &value, 2); }
PropertyList &PropertyList::Text(INT32 id, const std::u16string &text) {
  // The size counts the terminator: u"Font" takes (4 + 1) * 2 = 10 bytes.
  return Bytes(id, text.c_str(), UINT16((text.size() + 1) * sizeof(char16_t)));
}

const GUI_PROPERTY *PropertyList::Head() {
  for (size_t i = 0; i < records_.size(); ++i) {
    auto *p = reinterpret_cast<GUI_PROPERTY *>(records_[i].data());
    // Every call relinks the whole list, so entries added since the last call join it.
    p->next = i + 1 < records_.size() ? reinterpret_cast<GUI_PROPERTY *>(records_[i + 1].data()) : nullptr;
  }
  return records_.empty() ? nullptr : reinterpret_cast<GUI_PROPERTY *>(records_[0].data());
}

void PropertyList::Scribble() {
  for (std::vector<uint8_t> &r : records_) memset(r.data() + kGuiPropertyHeader, 0xEE, r.size() - kGuiPropertyHeader);
}

}  // namespace gui_test
