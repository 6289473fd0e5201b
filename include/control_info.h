// CONTROL_INFO: the 64-byte record that stands for one question or statement
// everywhere in the program, followed by its default values: the
// manufacturing and standard defaults (w bytes each), then n per-default-store
// entries of a 16-bit default id and a w-byte value.
#pragma once

#include <cstddef>

#include "uefi/uefi_base.h"

// CONTROL_TYPE values (low 12 bits of the Type field).
constexpr UINT16 CONTROL_TYPE_NONE = 0x00;
constexpr UINT16 CONTROL_TYPE_SUBMENU = 0x01;
constexpr UINT16 CONTROL_TYPE_LABEL = 0x02;
constexpr UINT16 CONTROL_TYPE_TEXT = 0x03;
constexpr UINT16 CONTROL_TYPE_DATE = 0x04;
constexpr UINT16 CONTROL_TYPE_TIME = 0x05;
constexpr UINT16 CONTROL_TYPE_POPUPSEL = 0x06;
constexpr UINT16 CONTROL_TYPE_MEMO = 0x08;
constexpr UINT16 CONTROL_TYPE_INCONSISTENT_IF = 0x09;
constexpr UINT16 CONTROL_TYPE_CHECKBOX = 0x0A;
constexpr UINT16 CONTROL_TYPE_NUMERIC = 0x0B;
constexpr UINT16 CONTROL_TYPE_PASSWORD = 0x0D;
constexpr UINT16 CONTROL_TYPE_MENU = 0x0E;
constexpr UINT16 CONTROL_TYPE_ORDERED_LIST = 0x0F;
constexpr UINT16 CONTROL_TYPE_POPUP_STRING = 0x13;
constexpr UINT16 CONTROL_TYPE_NO_SUBMIT_IF = 0x16;
constexpr UINT16 CONTROL_TYPE_ACTION = 0x1B;
constexpr UINT16 CONTROL_TYPE_RESET_BUTTON = 0x1C;
constexpr UINT16 CONTROL_TYPE_RULE = 0x1D;
constexpr UINT16 CONTROL_TYPE_VENDOR_CHECKBOX = 0x1F;
constexpr UINT16 CONTROL_TYPE_MASK = 0x0FFF;

// Control flags.
constexpr UINT32 CONTROL_FLAG_PARSED = 0x01;
constexpr UINT32 CONTROL_FLAG_RESET_REQUIRED = 0x08;
constexpr UINT32 CONTROL_FLAG_READ_ONLY = 0x10;
constexpr UINT32 CONTROL_FLAG_INTERACTIVE = 0x20;
constexpr UINT32 CONTROL_FLAG_DEFAULT_NOT_STORED = 0x40;
constexpr UINT32 CONTROL_FLAG_REFRESH_MASK = 0xFF00;
constexpr UINT32 CONTROL_FLAG_REFRESH_SHIFT = 8;
constexpr UINT32 CONTROL_FLAG_REFRESH_GROUP = 0x10000;
constexpr UINT32 CONTROL_FLAG_MAP_EXPRESSION = 0x20000;
// The statement (and condition) point into a pool copy that
// CloneControlIfrData made; the next clone or the tables' teardown frees it.
constexpr UINT32 CONTROL_FLAG_IFR_COPY = 0x40000;

// Destination page of a control that leads nowhere.
constexpr UINT16 CONTROL_NO_DESTINATION = 0xFFFF;

struct EFI_PACKED CONTROL_INFO {
  UINT64 HiiHandle;
  UINT32 VariableIndex;
  UINT16 QuestionId;
  UINT16 DevicePathStringId;
  UINT8 DefaultStoreCount;
  UINT8 Reserved17;
  UINT16 RefQuestionId;
  UINT16 Type;
  UINT16 PageNumber;
  UINT16 DestinationPage;
  UINT16 Reserved26;
  UINT32 Flags;
  UINT16 HelpId;
  UINT16 Reserved34;
  UINT16 ScopeOpcodeCount;
  UINT16 Reserved38;
  UINT64 Statement;
  UINT64 Condition;
  UINT16 ValueWidth;
  UINT16 DefaultWidth;
  UINT16 PromptId;
  UINT16 Reserved62;
  // Followed by the default values.
};
static_assert(sizeof(CONTROL_INFO) == 64, "CONTROL_INFO layout");
static_assert(offsetof(CONTROL_INFO, VariableIndex) == 8 && offsetof(CONTROL_INFO, QuestionId) == 12, "CONTROL_INFO layout");
static_assert(offsetof(CONTROL_INFO, DevicePathStringId) == 14 && offsetof(CONTROL_INFO, DefaultStoreCount) == 16,
              "CONTROL_INFO layout");
static_assert(offsetof(CONTROL_INFO, RefQuestionId) == 18 && offsetof(CONTROL_INFO, Type) == 20, "CONTROL_INFO layout");
static_assert(offsetof(CONTROL_INFO, PageNumber) == 22 && offsetof(CONTROL_INFO, DestinationPage) == 24,
              "CONTROL_INFO layout");
static_assert(offsetof(CONTROL_INFO, Flags) == 28 && offsetof(CONTROL_INFO, HelpId) == 32, "CONTROL_INFO layout");
static_assert(offsetof(CONTROL_INFO, ScopeOpcodeCount) == 36 && offsetof(CONTROL_INFO, Statement) == 40,
              "CONTROL_INFO layout");
static_assert(offsetof(CONTROL_INFO, Condition) == 48 && offsetof(CONTROL_INFO, ValueWidth) == 56, "CONTROL_INFO layout");
static_assert(offsetof(CONTROL_INFO, DefaultWidth) == 58 && offsetof(CONTROL_INFO, PromptId) == 60, "CONTROL_INFO layout");

// Size of a record with default width w and n default-store entries.
constexpr UINT32 ControlRecordSize(UINT32 width, UINT32 storeCount) { return 64 + 2 * width + storeCount * (width + 2); }
inline UINT32 ControlRecordSize(const CONTROL_INFO *control) {
  return ControlRecordSize(control->DefaultWidth, control->DefaultStoreCount);
}
// Records start at multiples of 8 in the control area.
constexpr UINT32 AlignControlRecord(UINT32 size) { return (size + 7u) & ~7u; }

// The default values that follow the record.
inline UINT8 *ControlMfgDefault(CONTROL_INFO *control) { return reinterpret_cast<UINT8 *>(control) + 64; }
inline UINT8 *ControlStdDefault(CONTROL_INFO *control) { return ControlMfgDefault(control) + control->DefaultWidth; }
inline UINT8 *ControlDefaultStoreEntry(CONTROL_INFO *control, UINT32 entry) {
  return ControlMfgDefault(control) + 2u * control->DefaultWidth + entry * (control->DefaultWidth + 2u);
}
