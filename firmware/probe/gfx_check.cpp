// The frame in firmware (see gfx_check.h).
#include "gfx_check.h"

#include "driver_runtime.h"
#include "gfx_frame.h"
#include "uefi/protocols/file.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/protocols/simple_text_in.h"
#include "uefi/protocols/simple_text_out.h"

namespace {

// Loads a font and an image from the volume the probe was started from, has DrawGfxFrame render
// them into a bitmap and copies that bitmap to the screen. One status runs through ProbeGfxFrame:
// the first failure skips the later loading, drawing and showing steps, but the report line is
// still written with that status. The key wait, 60 s or 600,000,000 timer units, follows only a
// frame that was shown.
constexpr UINT64 kKeyWait = 60ULL * 10000000;  // 100 ns units
constexpr UINT64 kMaxFileSize = 8u << 20;

// A whole file of the probe's own drive in a new pool buffer.
EFI_STATUS ReadOwnFile(const CHAR16 *name, UINT8 **data, UINTN *size) {
  EFI_LOADED_IMAGE_PROTOCOL *image = nullptr;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fs = nullptr;
  EFI_FILE_PROTOCOL *root = nullptr, *file = nullptr;
  // The loaded image names the device the probe came from, so the files are taken from that volume
  // and not from another one in the system.
  EFI_STATUS status = gBS->HandleProtocol(gImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, reinterpret_cast<VOID **>(&image));
  if (!EFI_ERROR(status)) {
    status = gBS->HandleProtocol(image->DeviceHandle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, reinterpret_cast<VOID **>(&fs));
  }
  if (!EFI_ERROR(status)) status = fs->OpenVolume(fs, &root);
  if (EFI_ERROR(status)) return status;
  status = root->Open(root, &file, name, EFI_FILE_MODE_READ, 0);
  // Closed before the status is tested, so the directory handle is released whether or not the
  // file opened.
  root->Close(root);
  if (EFI_ERROR(status)) return status;
  // EFI_FILE_INFO ends in the file's name, so the buffer needs room beyond the fixed part: 64
  // bytes hold 32 CHAR16, terminator included. A longer name makes GetInfo fail.
  UINT8 infoBuffer[SIZE_OF_EFI_FILE_INFO + 64] = {};
  UINTN infoSize = sizeof(infoBuffer);
  status = file->GetInfo(file, &EFI_FILE_INFO_ID, &infoSize, infoBuffer);
  UINT64 fileSize = reinterpret_cast<EFI_FILE_INFO *>(infoBuffer)->FileSize;
  if (!EFI_ERROR(status) && (fileSize == 0 || fileSize > kMaxFileSize)) status = EFI_BAD_BUFFER_SIZE;
  *data = !EFI_ERROR(status) ? static_cast<UINT8 *>(RuntimeAllocZeroed(fileSize)) : nullptr;
  if (!EFI_ERROR(status) && *data == nullptr) status = EFI_OUT_OF_RESOURCES;
  *size = fileSize;
  if (!EFI_ERROR(status)) status = file->Read(file, size, *data);
  // Read takes the capacity in *size and puts back the bytes it delivered, so a short read shows
  // up here as a difference from fileSize.
  if (!EFI_ERROR(status) && *size != fileSize) status = EFI_END_OF_FILE;
  file->Close(file);
  if (EFI_ERROR(status)) {
    RuntimeFree(*data);
    *data = nullptr;
  }
  return status;
}

EFI_STATUS ShowFrame(const gfx::Bitmap &frame) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&gop));
  if (EFI_ERROR(status)) return status;
  // Opaque ARGB words are the output's blue, green, red, reserved bytes.
  return gop->Blt(gop, static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(frame.pixels()), EfiBltBufferToVideo, 0, 0, 0, 0,
                  static_cast<UINTN>(frame.width()), static_cast<UINTN>(frame.height()), frame.rowBytes());
}

// Waits for a key, or the time limit; the key is read and dropped.
VOID WaitForKey() {
  EFI_EVENT timer = nullptr;
  if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer))) return;
  if (!EFI_ERROR(gBS->SetTimer(timer, TimerRelative, kKeyWait))) {
    // The order matters: index 0 below means the key, index 1 the timer.
    EFI_EVENT events[2] = {gST->ConIn->WaitForKey, timer};
    UINTN index = 0;
    if (!EFI_ERROR(gBS->WaitForEvent(2, events, &index)) && index == 0) {
      // Reading the keystroke takes it out of the input queue, so a later reader does not receive
      // it.
      EFI_INPUT_KEY key;
      if (EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &key))) key = EFI_INPUT_KEY{};
    }
  }
  gBS->CloseEvent(timer);
}

}  // namespace

VOID ProbeGfxFrame(PROBE_LINE_SINK write) {
  // Null from the start because ReadOwnFile can return before it sets *data, and both pointers are
  // freed at the end on every path.
  UINT8 *font = nullptr, *png = nullptr;
  UINTN fontSize = 0, pngSize = 0;
  gfx::Bitmap frame;
  EFI_STATUS status = ReadOwnFile(u"\\frame.ttf", &font, &fontSize);
  if (!EFI_ERROR(status)) status = ReadOwnFile(u"\\frame.png", &png, &pngSize);
  if (!EFI_ERROR(status)) status = DrawGfxFrame(font, fontSize, png, pngSize, &frame);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  UINTN columns = 80, rows = 25;
  if (EFI_ERROR(out->QueryMode(out, static_cast<UINTN>(out->Mode->Mode), &columns, &rows))) rows = 25;
  // Cursor rows count from 0, so 25 rows put the line at row 24. Clearing has to come before
  // ShowFrame, or it would wipe the frame.
  if (!EFI_ERROR(out->ClearScreen(out))) (void)out->SetCursorPosition(out, 0, rows - 1);
  if (!EFI_ERROR(status)) status = ShowFrame(frame);
  // The line comes once the frame is on the screen, in the last row, below
  // it; the test's screen dump and key follow it.
  ProbeLine()
      .Text("forms-probe gfx width ").Dec(static_cast<UINT64>(frame.width())).Text(" height ")
      .Dec(static_cast<UINT64>(frame.height())).Text(" status 0x").Hex(status, 16)
      .End(write);
  if (!EFI_ERROR(status)) WaitForKey();
  write("\r\n", 2);
  RuntimeFree(font);
  RuntimeFree(png);
}
