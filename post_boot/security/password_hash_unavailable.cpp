// The firmware build before mbedTLS is compiled for it: no one-way hash can
// be made, so no password is stored and none matches; nothing typed is
// kept in any form.
#include "passwords.h"

VOID WipeBuffer(VOID *buffer, UINTN size) {
  volatile UINT8 *bytes = static_cast<volatile UINT8 *>(buffer);
  for (UINTN i = 0; bytes != nullptr && i < size; i++) bytes[i] = 0;
}

BOOLEAN IsFieldEmpty(const UINT8 *field, UINTN size) {
  UINT8 any = 0;
  for (UINTN i = 0; i < size; i++) any = static_cast<UINT8>(any | field[i]);
  return any == 0;
}

VOID LegacyScramblePassword(CHAR16 *buffer, UINTN size) { WipeBuffer(buffer, size); }

VOID EncodePasswordDefault(CHAR16 *buffer, UINTN size) { WipeBuffer(buffer, size); }

PASSWORD_MATCH MatchEncodedPassword(const CHAR16 *, const UINT8 *, UINTN) { return PASSWORD_NO_MATCH; }
