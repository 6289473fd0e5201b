// A storage entry from a disk's IDENTIFY DEVICE data: the model and either
// "ATAPI" or the capacity in GB.
#include "engine_utility.h"
#include "system_info.h"

namespace {

constexpr UINTN kIdentifyBytes = 512;

UINT16 Word(const UINT8 *identify, UINTN word) {
  return static_cast<UINT16>(identify[2 * word] | (identify[2 * word + 1] << 8));
}

// Words 27-46 with the bytes of each word swapped; what is not printable
// becomes a space, and trailing spaces go.
VOID ReadModel(const UINT8 *identify, CHAR8 model[41]) {
  for (UINTN i = 0; i < 40; i++) {
    CHAR8 c = static_cast<CHAR8>(identify[54 + (i ^ 1)]);
    model[i] = c >= 0x20 && c < 0x7F ? c : ' ';
  }
  UINTN length = 40;
  while (length > 0 && model[length - 1] == ' ') length--;
  model[length] = 0;
}

}  // namespace

EFI_STATUS FormatIdentifyEntry(const UINT8 *identify, UINTN size, UINTN port, STORAGE_ENTRY *entry) {
  if (identify == nullptr || entry == nullptr || size < kIdentifyBytes || port >= STORAGE_ENTRY_COUNT) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR8 model[41];
  ReadModel(identify, model);
  const UINTN labelChars = sizeof(entry->Label) / sizeof(CHAR16);
  const UINTN valueChars = sizeof(entry->Value) / sizeof(CHAR16);
  BOOLEAN atapi = (Word(identify, 0) & 0x8000) != 0;
  if (port == STORAGE_M2_PORT && !atapi) {
    FormatUnicodeString(entry->Label, labelChars, u"%sM.2: ", SYSINFO_LABEL);
  } else {
    FormatUnicodeString(entry->Label, labelChars, u"%sSATA6G_%d: ", SYSINFO_LABEL, static_cast<UINT64>(port + 1));
  }
  if (atapi) {
    FormatUnicodeString(entry->Value, valueChars, u"%s%a ATAPI", SYSINFO_VALUE, model);
    return EFI_SUCCESS;
  }
  UINT64 sectors = 0;
  if ((Word(identify, 83) & 0x0400) != 0) {
    for (UINTN w = 0; w < 4; w++) sectors |= static_cast<UINT64>(Word(identify, 100 + w)) << (16 * w);
  } else {
    sectors = Word(identify, 60) | (static_cast<UINT64>(Word(identify, 61)) << 16);
  }
  UINT64 sectorBytes = 512;
  UINT16 w106 = Word(identify, 106);
  if ((w106 & 0xD000) == 0x5000) {
    UINT64 words = (static_cast<UINT64>(Word(identify, 118)) << 16) | Word(identify, 117);
    if (words != 0) sectorBytes = 2 * words;
  }
  // A capacity past 64 bits is shown as the largest one.
  UINT64 bytes = sectors > ~0ULL / sectorBytes ? ~0ULL : sectors * sectorBytes;
  FormatUnicodeString(entry->Value, valueChars, u"%s%a (%ld.%ldGB)", SYSINFO_VALUE, model, bytes / 1000000000ULL,
                      (bytes % 1000000000ULL) / 100000000ULL);
  return EFI_SUCCESS;
}
