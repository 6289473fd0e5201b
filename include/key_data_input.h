// KEY_DATA_INPUT_PROTOCOL: the board's keyboard on the console-in handle,
// read one key record at a time with its shift and toggle state.
#pragma once

#include <cstddef>

#include "uefi/protocols/simple_text_in_ex.h"
#include "uefi/uefi.h"

inline constexpr EFI_GUID KEY_DATA_INPUT_PROTOCOL_GUID =
    EFI_GUID_INIT(0x0ADFB62D, 0xFF74, 0x484C, 0x89, 0x44, 0xF8, 0x5C, 0x4B, 0xEA, 0x87, 0xA8);

// Toggle-state bit of a partial key that only reports state.
constexpr UINT8 KEY_TOGGLE_PARTIAL = 0x40;
// Bit 31 of the shift state: the state is valid.
constexpr UINT32 KEY_SHIFT_STATE_VALID = 0x80000000;

// EFI_KEY codes of the lone toggle keys.
constexpr UINT32 KEY_POSITION_CAPS_LOCK = 31;
constexpr UINT32 KEY_POSITION_NUM_LOCK = 85;
constexpr UINT32 KEY_POSITION_SCROLL_LOCK = 103;

// One key as the board reports it (20 bytes).
struct KEY_DATA_RECORD {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftState;
  UINT8 ToggleState;
  UINT8 Reserved[3];
  UINT32 KeyPosition;  // the EFI_KEY code of the physical key
  UINT8 Extra[4];
};
static_assert(sizeof(KEY_DATA_RECORD) == 20, "KEY_DATA_RECORD layout");
static_assert(offsetof(KEY_DATA_RECORD, KeyPosition) == 12, "KEY_DATA_RECORD layout");

struct KEY_DATA_INPUT_PROTOCOL;
// Reads one key; EFI_NOT_READY when none is queued.
typedef EFI_STATUS(EFIAPI *KEY_DATA_READ_KEY)(KEY_DATA_INPUT_PROTOCOL *This, KEY_DATA_RECORD *Key);

struct KEY_DATA_INPUT_PROTOCOL {
  KEY_DATA_READ_KEY ReadKey;
  EFI_EVENT WaitForKey;  // signalled while a key is queued
};

// The record of one extended key read; a read that only reports state is a
// partial key.
inline KEY_DATA_RECORD KeyDataRecordOf(const EFI_KEY_DATA &data) {
  KEY_DATA_RECORD key{};
  key.ScanCode = data.Key.ScanCode;
  key.UnicodeChar = data.Key.UnicodeChar;
  key.ShiftState = data.KeyState.KeyShiftState;
  key.ToggleState = data.KeyState.KeyToggleState;
  if (data.Key.ScanCode == 0 && data.Key.UnicodeChar == 0) key.ToggleState |= KEY_TOGGLE_PARTIAL;
  return key;
}
