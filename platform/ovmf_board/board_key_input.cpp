// The key-data keyboard: each read passes one extended key read of the
// console input on as the board's 20-byte record.
#include "board_units.h"
#include "driver_runtime.h"
#include "key_data_input.h"
#include "uefi/protocols/simple_text_in_ex.h"

namespace {

KEY_DATA_INPUT_PROTOCOL gKeys;
EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *gTextInEx;
EFI_HANDLE gKeyHandle;

EFI_STATUS EFIAPI ReadKey(KEY_DATA_INPUT_PROTOCOL *, KEY_DATA_RECORD *key) {
  if (key == nullptr || gTextInEx == nullptr) return EFI_INVALID_PARAMETER;
  EFI_KEY_DATA data = {};
  EFI_STATUS status = gTextInEx->ReadKeyStrokeEx(gTextInEx, &data);
  if (EFI_ERROR(status)) return status;
  *key = KeyDataRecordOf(data);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS InstallBoardKeyInput() {
  EFI_HANDLE handle = gST->ConsoleInHandle;
  if (handle == nullptr) return EFI_NOT_READY;
  if (handle == gKeyHandle) return EFI_SUCCESS;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *textInEx = nullptr;
  EFI_STATUS status = gBS->HandleProtocol(handle, &EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID,
                                          reinterpret_cast<VOID **>(&textInEx));
  if (EFI_ERROR(status)) return status;
  if (gKeyHandle != nullptr) {
    // The console input moved: the old handle's keys are no longer the console's.
    status = gBS->UninstallMultipleProtocolInterfaces(gKeyHandle, &KEY_DATA_INPUT_PROTOCOL_GUID, &gKeys, nullptr);
    if (EFI_ERROR(status)) return status;
    gKeyHandle = nullptr;
  }
  gTextInEx = textInEx;
  gKeys.ReadKey = ReadKey;
  gKeys.WaitForKey = textInEx->WaitForKeyEx;
  status = gBS->InstallMultipleProtocolInterfaces(&handle, &KEY_DATA_INPUT_PROTOCOL_GUID, &gKeys, nullptr);
  if (!EFI_ERROR(status)) gKeyHandle = handle;
  return status;
}
