// Feeds the password record matcher what any boot driver may have stored
// in "KELORBSetup": a record of any size and bytes, and a typed text. The
// input is one byte with the text's length in characters, the text
// (UCS-2), then the record. Nothing may read past the record or the text,
// and a record of another size never counts as "no password".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host_firmware.h"
#include "passwords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 1024) return 0;
  const size_t characters = data[0] % 24;
  if (size < 1 + characters * 2) return 0;
  if (HostFirmwareStart() == nullptr) return 0;
  std::vector<CHAR16> text(characters + 1, 0);
  memcpy(text.data(), data + 1, characters * 2);
  const size_t recordSize = size - 1 - characters * 2;
  // A copy of exactly the record's size, so that a read past it is seen.
  std::vector<uint8_t> record(data + 1 + characters * 2, data + size);
  const UINT8 *bytes = record.empty() ? nullptr : record.data();

  UINT32 installed = RecordPasswords(bytes, recordSize);
  if (bytes != nullptr && recordSize < 80 && (installed & 2) == 0) abort();
  UINTN legacy = PASSWORD_NO_LEGACY_FIELD;
  UINT32 level = MatchPasswordRecord(text.data(), bytes, recordSize, &legacy);
  if (level > ACCESS_LEVEL_ADMIN) abort();
  // A field matches only when the record holds it whole, and only a set one.
  if (level == ACCESS_LEVEL_ADMIN && (recordSize < 80 || (installed & 2) == 0)) abort();
  if (level == ACCESS_LEVEL_USER && (recordSize < 40 || (installed & 1) == 0)) abort();
  if (legacy != PASSWORD_NO_LEGACY_FIELD && legacy + PASSWORD_FIELD_BYTES > recordSize) abort();
  HostFirmwareStop();
  return 0;
}
