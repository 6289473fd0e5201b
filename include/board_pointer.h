// BOARD_POINTER_PROTOCOL: the board's pointer (mouse) service. The first
// word is data; the members follow at fixed byte offsets.
#pragma once

#include <cstddef>

#include "uefi/uefi.h"

// Describes the binary interface of a pointer service identified by GUID: its state codes, call
// types and member table. Slot order is the contract, so the reserved members must stay to hold
// their places. Most calls take the table as This, but IsBusy and Service take no arguments.
inline constexpr EFI_GUID BOARD_POINTER_PROTOCOL_GUID =
    EFI_GUID_INIT(0xC7A7030C, 0xC3D8, 0x45EE, 0xBE, 0xD9, 0x5D, 0x9E, 0x76, 0x76, 0x29, 0x53);

// Button-state codes of the +72 member.
constexpr UINT32 BOARD_POINTER_BUTTON_NONE = 0;
// The codes are whole values to compare, not bits to test: LEFT (6) contains the bit of MIDDLE
// (4), and WHEEL_UP (7) that of RIGHT (1).
constexpr UINT32 BOARD_POINTER_BUTTON_RIGHT = 1;
constexpr UINT32 BOARD_POINTER_BUTTON_MIDDLE = 4;
constexpr UINT32 BOARD_POINTER_BUTTON_LEFT = 6;
constexpr UINT32 BOARD_POINTER_WHEEL_UP = 7;
constexpr UINT32 BOARD_POINTER_WHEEL_DOWN = 10;

struct BOARD_POINTER_PROTOCOL;
typedef EFI_STATUS(EFIAPI *BOARD_POINTER_CALL)(BOARD_POINTER_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *BOARD_POINTER_SET_SCREEN)(BOARD_POINTER_PROTOCOL *This, INT32 left, INT32 top, INT32 width,
                                                      INT32 height);
typedef EFI_STATUS(EFIAPI *BOARD_POINTER_GET_POSITION)(BOARD_POINTER_PROTOCOL *This, INT32 *x, INT32 *y, INT32 *z);
typedef EFI_STATUS(EFIAPI *BOARD_POINTER_SET_VALUE)(BOARD_POINTER_PROTOCOL *This, UINT32 value);
typedef EFI_STATUS(EFIAPI *BOARD_POINTER_GET_BUTTONS)(BOARD_POINTER_PROTOCOL *This, UINT32 *state);
typedef BOOLEAN(EFIAPI *BOARD_POINTER_QUERY)();
typedef EFI_STATUS(EFIAPI *BOARD_POINTER_SERVICE)();

struct BOARD_POINTER_PROTOCOL {
  // Eight bytes wide, so the pointers start at +8; GetPosition, the sixth pointer, lands at 8 + 5
  // x 8 = 48.
  UINT64 Revision;                         // +0, data
  BOARD_POINTER_CALL BeforeRead;           // +8
  BOARD_POINTER_SET_SCREEN SetScreen;      // +16
  BOARD_POINTER_CALL AfterBoot;            // +24
  BOARD_POINTER_CALL BeforeLaunch;         // +32
  BOARD_POINTER_CALL Reserved40;           // +40
  BOARD_POINTER_GET_POSITION GetPosition;  // +48
  BOARD_POINTER_CALL Reserved56;           // +56
  BOARD_POINTER_SET_VALUE SetMode;         // +64
  BOARD_POINTER_GET_BUTTONS GetButtons;    // +72
  BOARD_POINTER_CALL Reserved80;           // +80
  BOARD_POINTER_CALL Reserved88;           // +88
  BOARD_POINTER_CALL End;                  // +96
  BOARD_POINTER_CALL Reserved104;          // +104
  BOARD_POINTER_CALL Reserved112;          // +112
  BOARD_POINTER_CALL Reserved120;          // +120
  BOARD_POINTER_SET_VALUE SetProgress;     // +128
  BOARD_POINTER_CALL Reserved136;          // +136
  BOARD_POINTER_CALL Reserved144;          // +144
  // Gives a BOOLEAN, not a status, so EFI_ERROR says nothing about it.
  BOARD_POINTER_QUERY IsBusy;              // +152
  BOARD_POINTER_SERVICE Service;           // +160
};
// A slot added or removed ahead of Service moves it off +160 and stops the build; swapping two
// members not named here does not, so their order must be kept by hand.
static_assert(offsetof(BOARD_POINTER_PROTOCOL, GetPosition) == 48 && offsetof(BOARD_POINTER_PROTOCOL, GetButtons) == 72 &&
                  offsetof(BOARD_POINTER_PROTOCOL, IsBusy) == 152 && offsetof(BOARD_POINTER_PROTOCOL, Service) == 160,
              "BOARD_POINTER_PROTOCOL layout");
