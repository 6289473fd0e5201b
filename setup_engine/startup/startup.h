// The engine's start-up state: its copies of the firmware tables, the
// program's HII handle, the post state, the console notifications and the
// override protocol's context.
#pragma once

#include "board_pointer.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

extern EFI_HANDLE gEngineImageHandle;
extern EFI_SYSTEM_TABLE *gEngineSystemTable;
extern EFI_BOOT_SERVICES *gEngineBootServices;
extern EFI_RUNTIME_SERVICES *gEngineRuntimeServices;
// The handle that carries the engine's three protocols.
extern EFI_HANDLE gEngineProtocolHandle;
extern EFI_GRAPHICS_OUTPUT_PROTOCOL *gGop;

// POST_STATE: 0 start, 1 text post screen, 2 quiet-boot logo, 3 waiting
// for hotkeys, 4 entering setup, 5 setup running, 6 boot menu, 7 booting.
extern UINT8 gPostState;
extern UINT32 gPostFlowDepth;
// The post flag bytes; the third is gSignOnDone, set once the sign-on ran.
extern UINT8 gPostFlags[3];
inline UINT8 &gSignOnDone = gPostFlags[2];
extern UINT32 gConsoleArrivedMask;
// The located SETUP_UI_OVERRIDE_PROTOCOL (null until located).
extern VOID *gUiOverride;

inline constexpr EFI_GUID SETUP_UI_OVERRIDE_PROTOCOL_GUID =
    EFI_GUID_INIT(0x113FD31A, 0xBE8B, 0x418B, 0xB0, 0x34, 0x7E, 0xAF, 0xE5, 0xC6, 0x0C, 0x99);

struct CONSOLE_NOTIFY_RECORD {
  EFI_HANDLE Handle;
  EFI_EVENT Event;
  UINT32 Mask;
  const EFI_GUID *Protocol;
  UINT8 NeedsDevicePath;
  VOID *Registration;
  VOID *Interface;
  VOID **InterfaceOut;
};
// Five records (graphics output, console control, text in, text out, the
// board's pointer) and a null one.
extern CONSOLE_NOTIFY_RECORD gConsoleNotifyTable[6];

constexpr UINT32 CONSOLE_GOP = 0x01;
constexpr UINT32 CONSOLE_CONTROL = 0x02;
constexpr UINT32 CONSOLE_TEXT_IN = 0x04;
constexpr UINT32 CONSOLE_TEXT_OUT = 0x08;
constexpr UINT32 CONSOLE_POINTER = 0x10;

EFI_STATUS RegisterConsoleNotifications();
VOID EFIAPI ConsoleProtocolNotify(EFI_EVENT event, VOID *context);
// Closes the notification events (at teardown of a test or tool run).
VOID CloseConsoleNotifications();

EFI_STATUS PublishSetupContext();

// Status code value reported when the setup-data blob cannot be loaded
// (start-up then ends with the loader's status).
constexpr UINT32 SETUP_BLOB_UNAVAILABLE_CODE = 0x03051001;
// Reported when an optional protocol cannot be installed or removed.
constexpr UINT32 SETUP_PROTOCOL_INSTALL_FAILURE_CODE = 0x03051002;
