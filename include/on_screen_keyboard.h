// ON_SCREEN_KEYBOARD_PROTOCOL: the board's on-screen keyboard, a service
// of another driver. It draws its keyboard through a graphics-output
// interface and reads the pointer through a pointer interface, both given
// by its user; the keys it reports arrive through the key-data input. The
// members sit at fixed byte offsets; the service defines the unnamed ones.
#pragma once

#include <cstddef>

#include "board_pointer.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

inline constexpr EFI_GUID ON_SCREEN_KEYBOARD_PROTOCOL_GUID =
    EFI_GUID_INIT(0x96FD60F3, 0x0BC8, 0x4A11, 0x84, 0xF1, 0x2E, 0xB1, 0xCB, 0x5B, 0xA5, 0xA3);

// Layouts of SetLayout: the default, a decimal keypad, and the full
// keyboard for strings and hexadecimal numbers.
constexpr UINT8 OSK_LAYOUT_DEFAULT = 0;
constexpr UINT8 OSK_LAYOUT_DECIMAL = 1;
constexpr UINT8 OSK_LAYOUT_FULL = 3;

struct ON_SCREEN_KEYBOARD_PROTOCOL;
typedef EFI_STATUS(EFIAPI *OSK_CALL)(ON_SCREEN_KEYBOARD_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *OSK_SET_LAYOUT)(ON_SCREEN_KEYBOARD_PROTOCOL *This, UINT8 Layout);
// The keyboard image's size in pixels.
typedef EFI_STATUS(EFIAPI *OSK_GET_SIZE)(ON_SCREEN_KEYBOARD_PROTOCOL *This, UINT32 *Width, UINT32 *Height);
// The screen position of the image's top-left corner; Index is 0.
typedef EFI_STATUS(EFIAPI *OSK_SET_ORIGIN)(ON_SCREEN_KEYBOARD_PROTOCOL *This, UINT32 Index, INT32 Y, INT32 X);
typedef EFI_STATUS(EFIAPI *OSK_GET_ORIGIN)(ON_SCREEN_KEYBOARD_PROTOCOL *This, UINT32 Index, INT32 *Y, INT32 *X);
// The pointer the service reads from now on; null: none.
typedef EFI_STATUS(EFIAPI *OSK_SET_POINTER)(ON_SCREEN_KEYBOARD_PROTOCOL *This, BOARD_POINTER_PROTOCOL *Pointer);
// The graphics output the service draws through; null and FALSE: none.
typedef EFI_STATUS(EFIAPI *OSK_SET_GRAPHICS_OUTPUT)(ON_SCREEN_KEYBOARD_PROTOCOL *This,
                                                    EFI_GRAPHICS_OUTPUT_PROTOCOL *Output, BOOLEAN Draw);
// Fills *Buffer (Width x Height pixels of the current size, rows packed)
// with the whole keyboard image.
typedef EFI_STATUS(EFIAPI *OSK_GET_IMAGE)(ON_SCREEN_KEYBOARD_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Buffer);

struct ON_SCREEN_KEYBOARD_PROTOCOL {
  OSK_CALL Start;                             // +0x00
  OSK_CALL Reserved08;                        // +0x08
  OSK_CALL Reserved10;                        // +0x10
  OSK_CALL Show;                              // +0x18
  OSK_CALL Hide;                              // +0x20
  OSK_CALL Reserved28;                        // +0x28
  OSK_CALL Reserved30;                        // +0x30
  OSK_SET_LAYOUT SetLayout;                   // +0x38
  OSK_GET_SIZE GetSize;                       // +0x40
  OSK_SET_ORIGIN SetOrigin;                   // +0x48
  OSK_GET_ORIGIN GetOrigin;                   // +0x50
  OSK_SET_POINTER SetPointer;                 // +0x58
  UINT8 Shown;                                // +0x60, non-zero while shown
  UINT8 Reserved61[7];
  OSK_CALL Stop;                              // +0x68
  OSK_SET_GRAPHICS_OUTPUT SetGraphicsOutput;  // +0x70
  OSK_CALL Reserved78;                        // +0x78
  OSK_GET_IMAGE GetImage;                     // +0x80
};
static_assert(offsetof(ON_SCREEN_KEYBOARD_PROTOCOL, SetLayout) == 0x38 &&
                  offsetof(ON_SCREEN_KEYBOARD_PROTOCOL, SetPointer) == 0x58 &&
                  offsetof(ON_SCREEN_KEYBOARD_PROTOCOL, Shown) == 0x60 &&
                  offsetof(ON_SCREEN_KEYBOARD_PROTOCOL, SetGraphicsOutput) == 0x70 &&
                  offsetof(ON_SCREEN_KEYBOARD_PROTOCOL, GetImage) == 0x80,
              "ON_SCREEN_KEYBOARD_PROTOCOL layout");
