// Seam for the passwords, built on another branch: the password record is
// read straight from "KELORBSetup".
#include "post_screen_seams.h"

#include "engine_utility.h"
#include "logo.h"

EFI_STATUS ReadPasswordVariable(VOID **record, UINTN *size) {
  if (record == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  *size = 0;
  *record = ReadVariableAllocated(u"KELORBSetup", &SETUP_PASSWORD_VARIABLE_GUID, nullptr, size);
  return *record != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}
