// Property lists for tests, laid out as the graphical setup's page model
// builds them (one record an entry, linked in order).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui_property.h"

namespace gui_test {

class PropertyList {
 public:
  PropertyList &Int(INT32 id, UINT32 value);
  PropertyList &Byte(INT32 id, UINT8 value);
  PropertyList &U16(INT32 id, UINT16 value);
  PropertyList &Bytes(INT32 id, const void *data, UINT16 size);
  PropertyList &Text(INT32 id, const std::u16string &text);
  // The first entry; valid while the list lives and is not changed.
  const GUI_PROPERTY *Head();
  // Overwrites every value byte (to show a widget no longer reads them).
  void Scribble();

 private:
  std::vector<std::vector<uint8_t>> records_;
};

}  // namespace gui_test
