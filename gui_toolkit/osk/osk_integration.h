// The on-screen keyboard as a window of the graphical setup. The board's
// keyboard service draws through a graphics output and reads the pointer
// through a pointer interface that its user hands over: here the graphics
// output's Blt paints the keyboard window instead of the screen, and the
// pointer reports only while the pointer is over the keyboard (and the
// window is not being dragged), so that clicks elsewhere stay with the
// setup. Everything is created at the first show or toggle and lives until
// the setup ends.
#pragma once

#include "board_pointer.h"
#include "on_screen_keyboard.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

class COnScreenKeyboardWindow;
class CViewNode;

extern ON_SCREEN_KEYBOARD_PROTOCOL *gOskService;  // null until located
extern COnScreenKeyboardWindow *gOskWindow;
extern CViewNode *gOskWindowView;
extern UINT8 gOskShown;
// Set by the edit box when it opened the keyboard, so that only that
// opening is undone by HideOnScreenKeyboard.
extern UINT8 gOskOpenedByEdit;
// What the service is given: the real output's QueryMode, SetMode and Mode
// with OskBlt; the board pointer's members with the position and button
// reads filtered.
extern EFI_GRAPHICS_OUTPUT_PROTOCOL gOskGraphicsOutput;
extern BOARD_POINTER_PROTOCOL gOskPointer;

// Locates the service and hands it the two interfaces (once), then creates
// the window under the content root (once). The locate status when there
// is no service; EFI_NOT_FOUND when the window cannot be made (the service
// is then stopped and forgotten).
EFI_STATUS InitOnScreenKeyboard();
// The session's end and the driver's unload: a started service is hidden,
// stopped and given no graphics output, and every keyboard global is as at
// load. The window went with the session's views and is only forgotten.
VOID ReleaseOnScreenKeyboard();
// Shows the keyboard and its window (with the service's whole image).
VOID ShowOnScreenKeyboard();
// Hides the keyboard when an edit box opened it; the layout goes back to 0.
VOID HideOnScreenKeyboard();
// Shows the keyboard when it is hidden, hides it when shown.
EFI_STATUS ToggleOnScreenKeyboard();
// True when (x, y) lies strictly inside the shown keyboard and the window
// is not being dragged; the service gets the pointer then, and no pointer
// otherwise. The pointer reader reports no buttons over the keyboard.
BOOLEAN IsPointInOnScreenKeyboard(INT32 x, INT32 y);

// Where the keyboard image is, as the service reports it: its top-left
// corner on the screen and its size.
struct OSK_AREA {
  INT32 x;
  INT32 y;
  UINT32 width;
  UINT32 height;
};
// The largest side the window takes from the service when the screen size
// is not known.
constexpr UINT32 kOskMaxSide = 4096;
// Reads the area from the service. False when there is no service, a read
// fails, or a size is 0 or larger than the screen (kOskMaxSide without a
// known screen): the window then takes nothing from the service.
BOOLEAN OskKeyboardArea(OSK_AREA *area);
// True when the window is being dragged by its frame.
BOOLEAN OskWindowDragging();

// The members given to the service (osk_graphics_output.cpp, osk_pointer.cpp).
EFI_STATUS EFIAPI OskQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber, UINTN *SizeOfInfo,
                               EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info);
EFI_STATUS EFIAPI OskSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber);
EFI_STATUS EFIAPI OskBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer,
                         EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, UINTN SourceX, UINTN SourceY,
                         UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta);
EFI_STATUS EFIAPI OskFilteredGetState(BOARD_POINTER_PROTOCOL *This, INT32 *X, INT32 *Y, INT32 *Z);
EFI_STATUS EFIAPI OskFilteredMember9(BOARD_POINTER_PROTOCOL *This, UINT32 *State);
// Fills gOskGraphicsOutput from the screen buffer's output and gOskPointer
// from the pointer the graphical setup located.
VOID BuildOskGraphicsOutput();
VOID BuildOskPointer();
// Both pointers back to none.
VOID ForgetOskPointer();
