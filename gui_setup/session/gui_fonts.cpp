// The interface fonts from the firmware volumes and the session's release
// of the pointer, the keyboard service and the fonts (see session.h).
#include "engine_utility.h"
#include "font_table.h"
#include "hii_strings.h"
#include "osk_integration.h"
#include "session.h"

namespace {

// The default font first, then the two the pages name.
const EFI_GUID kFontFiles[] = {
    EFI_GUID_INIT(0x10131007, 0x9EDD, 0x469F, 0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F),
    EFI_GUID_INIT(0x5C617E2E, 0xB148, 0x41C2, 0xA6, 0xBA, 0x88, 0x6B, 0xC6, 0xA0, 0x94, 0x20),
    EFI_GUID_INIT(0xF1D5B606, 0xABF8, 0x4DD1, 0x93, 0xF3, 0x16, 0x5E, 0xFB, 0x07, 0xC8, 0xA1),
};

}  // namespace

EFI_STATUS LoadGuiFonts() {
  for (const EFI_GUID &file : kFontFiles) {
    VOID *data = nullptr;
    UINTN size = 0, count = 0;
    EFI_HANDLE *handles = nullptr;
    // A font no volume holds is left out; the labels then use another.
    if (EFI_ERROR(ReadFvFileRawSection(&file, &data, &size, &count, &handles)) || data == nullptr || size == 0) {
      FreePoolAndClear(&data);
      continue;
    }
    EFI_STATUS status = AddGuiFont(&file, data, size);
    if (EFI_ERROR(status)) ReportEngineFailure("interface font", status);
  }
  return EFI_SUCCESS;
}

VOID FreeGuiSession() {
  BoardPointerStateReader *reader = gSessionPointerReader;
  if (reader != nullptr && reader->pointerDevice != nullptr && reader->pointerDevice->End != nullptr) {
    (void)reader->pointerDevice->End(reader->pointerDevice);
  }
  // A keyboard service the session started is hidden and stopped; its
  // window went with the session's views.
  ReleaseOnScreenKeyboard();
  FreeGuiFonts();
}
