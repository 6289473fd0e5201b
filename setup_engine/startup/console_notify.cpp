// Watching for the console devices: the sign-on runs as soon as graphics
// output, console control, text input and text output are all there.
#include "driver_runtime.h"
#include "engine_utility.h"
#include "post_time_calls.h"
#include "startup.h"
#include "uefi/protocols/console_control.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/simple_text_in.h"
#include "uefi/protocols/simple_text_out.h"

CONSOLE_NOTIFY_RECORD gConsoleNotifyTable[6] = {
    {nullptr, nullptr, CONSOLE_GOP, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, 1, nullptr, nullptr,
     reinterpret_cast<VOID **>(&gGop)},
    {nullptr, nullptr, CONSOLE_CONTROL, &EFI_CONSOLE_CONTROL_PROTOCOL_GUID, 0, nullptr, nullptr, nullptr},
    {nullptr, nullptr, CONSOLE_TEXT_IN, &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, 0, nullptr, nullptr, nullptr},
    {nullptr, nullptr, CONSOLE_TEXT_OUT, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, 0, nullptr, nullptr, nullptr},
    {nullptr, nullptr, CONSOLE_POINTER, &BOARD_POINTER_PROTOCOL_GUID, 0, nullptr, nullptr, nullptr},
    {},
};

static EFI_EVENT gGopLocateEvent;

// The console-in handle becomes the console-out handle, where that handle is
// a text input as well (one console device for both). Another would leave
// the system table naming a console input without the input protocols, so
// the handle is kept then. A changed table gets its checksum again.
static VOID UseConsoleOutHandleForInput() {
  EFI_HANDLE out = gST->ConsoleOutHandle;
  VOID *input = nullptr;
  if (out == nullptr || out == gST->ConsoleInHandle ||
      EFI_ERROR(gBS->HandleProtocol(out, &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, &input))) {
    return;
  }
  gST->ConsoleInHandle = out;
  UINT32 crc = 0;
  gST->Hdr.CRC32 = 0;
  if (!EFI_ERROR(gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &crc))) gST->Hdr.CRC32 = crc;
}

constexpr UINT32 kSignOnConsoles = CONSOLE_GOP | CONSOLE_CONTROL | CONSOLE_TEXT_IN | CONSOLE_TEXT_OUT;

VOID EFIAPI ConsoleProtocolNotify(EFI_EVENT, VOID *context) {
  CONSOLE_NOTIFY_RECORD *record = static_cast<CONSOLE_NOTIFY_RECORD *>(context);
  if (record == nullptr || gPostState >= 4) return;
  EFI_HANDLE handle = nullptr;
  for (;;) {
    UINTN count = 0;
    EFI_HANDLE *handles = nullptr;
    EFI_STATUS status = gBS->LocateHandleBuffer(ByRegisterNotify, nullptr, record->Registration, &count, &handles);
    if (EFI_ERROR(status) || count == 0 || handles == nullptr) {
      FreePoolAndClear(&handles);
      return;
    }
    handle = handles[0];
    FreePoolAndClear(&handles);
    VOID *path = nullptr;
    // A console splitter's virtual handle has no device path.
    if (record->NeedsDevicePath == 1 && EFI_ERROR(gBS->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &path))) {
      continue;
    }
    break;
  }
  record->Handle = handle;
  if (EFI_ERROR(gBS->HandleProtocol(handle, record->Protocol, &record->Interface))) record->Interface = nullptr;
  if (record->InterfaceOut != nullptr) *record->InterfaceOut = record->Interface;
  if ((gConsoleArrivedMask & record->Mask) != 0) return;
  if (record->Mask == CONSOLE_TEXT_IN) {
    // Text input counts only once the system table has a ConIn.
    if (gST->ConIn == nullptr) return;
    UseConsoleOutHandleForInput();
  }
  gConsoleArrivedMask |= record->Mask;
  if ((gConsoleArrivedMask & kSignOnConsoles) == kSignOnConsoles && gST->ConIn != nullptr && !gSignOnDone) {
    PostTime().InitPostScreen();
    PostTime().FinishSignOn();
    gSignOnDone = 1;
  }
}

// A graphics output arrived: the post screen's output is looked up again.
static VOID EFIAPI LocateGopOnArrival(EFI_EVENT, VOID *) { PostTime().LocateGop(); }

EFI_STATUS RegisterConsoleNotifications() {
  for (CONSOLE_NOTIFY_RECORD *record = gConsoleNotifyTable; record->Protocol != nullptr; record++) {
    if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ConsoleProtocolNotify, record, &record->Event))) {
      record->Event = nullptr;
      continue;
    }
    if (EFI_ERROR(gBS->RegisterProtocolNotify(record->Protocol, record->Event, &record->Registration))) {
      record->Registration = nullptr;
    }
    // Protocols installed before the registration are seen at once.
    if (EFI_ERROR(gBS->SignalEvent(record->Event))) continue;
  }
  EFI_STATUS status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, LocateGopOnArrival, nullptr, &gGopLocateEvent);
  if (EFI_ERROR(status)) return status;
  VOID *registration = nullptr;
  status = gBS->RegisterProtocolNotify(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, gGopLocateEvent, &registration);
  if (EFI_ERROR(status)) return status;
  return gBS->SignalEvent(gGopLocateEvent);
}

VOID CloseConsoleNotifications() {
  for (CONSOLE_NOTIFY_RECORD *record = gConsoleNotifyTable; record->Protocol != nullptr; record++) {
    CloseTimerEvent(&record->Event);
    record->Handle = nullptr;
    record->Registration = nullptr;
    record->Interface = nullptr;
  }
  CloseTimerEvent(&gGopLocateEvent);
}
