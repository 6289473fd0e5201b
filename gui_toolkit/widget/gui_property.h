// GUI_PROPERTY: one entry of a widget's property list, built by the
// graphical setup's page model. Geometry values arrive already multiplied
// by the screen scale factors.
#pragma once

#include <cstddef>

#include "uefi/uefi.h"

struct GUI_PROPERTY {
  INT32 id;     // GUI_PROPERTY_ID
  UINT16 size;  // bytes of value
  GUI_PROPERTY *next;
  // An INT32, a byte flag in the low byte, an ARGB colour, a 16-byte GUID
  // or a UTF-16 text; a record is allocated with room for `size` bytes
  // (never fewer than these 16).
  UINT8 value[16];
};

constexpr UINTN kGuiPropertyHeader = offsetof(GUI_PROPERTY, value);

// Bytes a record of `size` value bytes takes.
inline UINTN GuiPropertyRecordSize(UINT16 size) {
  return kGuiPropertyHeader + (size > sizeof(GUI_PROPERTY::value) ? size : sizeof(GUI_PROPERTY::value));
}

// The value as a little-endian number of at most 4 bytes, zero-extended
// (a one-byte flag reads as 0 or 1, a short value never overreads).
inline UINT32 GuiPropertyU32(const GUI_PROPERTY *p) {
  UINT32 v = 0;
  for (UINT16 i = 0; i < p->size && i < 4; ++i) v |= UINT32(p->value[i]) << (8 * i);
  return v;
}
