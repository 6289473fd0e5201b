// PAGE_ITEM_DATA: the records a page node gives its widget's SetData,
// typed by the node's data type. Every record but the option list (whose
// layout the value converters fix) begins with its UINT32 code.
#pragma once

#include "uefi/uefi.h"
#include "value_converters.h"

// Data type codes.
enum GUI_DATA_TYPE : INT32 {
  GUI_DATA_NONE = 0,
  GUI_DATA_TEXT_LIMITS = 201,   // ITEM_TEXT_LIMITS
  GUI_DATA_OPTIONS = 202,       // GUI_OPTION_LIST
  GUI_DATA_OPTION_ENTRY = 203,  // an entry inside an option list
  GUI_DATA_INT8_RANGE = 204,
  GUI_DATA_INT16_RANGE = 205,
  GUI_DATA_INT32_RANGE = 206,
  GUI_DATA_INT64_RANGE = 207,
  GUI_DATA_UINT8_RANGE = 208,
  GUI_DATA_UINT16_RANGE = 209,
  GUI_DATA_UINT32_RANGE = 210,
  GUI_DATA_UINT64_RANGE = 211,
};

// 201: the length limits of a string or password box, in characters.
struct EFI_PACKED ITEM_TEXT_LIMITS {
  UINT32 Code;
  UINT16 Minimum;
  UINT16 Maximum;
};

// 204-211: a numeric question's range, step and display (0 signed
// decimal, 16 unsigned decimal, 32 hexadecimal), by storage width.
struct EFI_PACKED ITEM_RANGE8 {
  UINT32 Code;
  UINT8 Minimum, Maximum, Step, Display;
};
struct EFI_PACKED ITEM_RANGE16 {
  UINT32 Code;
  UINT16 Minimum, Maximum;
  UINT8 Step, Display;
};
struct EFI_PACKED ITEM_RANGE32 {
  UINT32 Code;
  UINT32 Minimum, Maximum;
  UINT16 Step;
  UINT8 Display;
};
struct EFI_PACKED ITEM_RANGE64 {
  UINT32 Code;
  UINT64 Minimum, Maximum;
  UINT32 Step;
  UINT8 Display;
};

// A numeric range of any width read as 64-bit values; FALSE when `data`
// is no range record of data type `type`.
struct ITEM_RANGE {
  UINT64 minimum, maximum, step;
  INT32 display;
  UINT32 width;  // bytes
  BOOLEAN isSigned;
};
BOOLEAN ReadItemRange(const VOID *data, INT32 type, ITEM_RANGE *range);
