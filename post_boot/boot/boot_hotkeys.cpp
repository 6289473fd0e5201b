// Key#### hotkeys: a key option binds keys to a boot option and carries
// the CRC32 of that Boot#### as it was when the key was made, so a key is
// taken only while its option is unchanged.
#include <cstring>

#include "driver_runtime.h"
#include "boot_hotkeys.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "uefi/protocols/unicode_collation.h"

// Builds the table of hotkey rows from the Key#### variables. LoadBootOptionHotkeys empties the
// table, sets the key-support bit, walks the variable names and passes each match to
// LoadBootOptionHotkey, which parses the value, compares its CRC32 with that of the current
// Boot#### and appends a row. The array, its count and its capacity must change together: GrowRows
// makes room before an append, and TrimBootOptionHotkeys cuts the array to the rows in use after
// the walk.
BOOT_OPTION_HOTKEY *gBootOptionHotkeys;
UINTN gBootOptionHotkeyCount;

namespace {

constexpr UINTN kRowGrowth = 10;
// Key data takes bytes 0 to 3, the CRC32 bytes 4 to 7 and the option number bytes 8 and 9; the
// keys start at byte 12.
constexpr UINTN kKeyOptionHeader = 12;
constexpr UINTN kKeySize = 4;
constexpr UINT32 kShiftStateValid = 0x80000000;

// Rows allocated, as opposed to rows filled; the count never exceeds it.
UINTN gHotkeyCapacity;

UINT32 Read32(const UINT8 *p) {
  return static_cast<UINT32>(p[0]) | (static_cast<UINT32>(p[1]) << 8) | (static_cast<UINT32>(p[2]) << 16) |
         (static_cast<UINT32>(p[3]) << 24);
}
UINT16 Read16(const UINT8 *p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }

// The shift state the poll compares, both sides of each modifier.
UINT32 ShiftStateOf(UINT32 keyData) {
  static const struct {
    UINT32 keyBit;
    UINT32 state;
  } kMap[] = {{KEY_OPTION_SHIFT, 0x003}, {KEY_OPTION_CONTROL, 0x00C}, {KEY_OPTION_ALT, 0x030},
              {KEY_OPTION_LOGO, 0x0C0},  {KEY_OPTION_MENU, 0x100},    {KEY_OPTION_SYSREQ, 0x200}};
  UINT32 state = kShiftStateValid;
  for (const auto &row : kMap) {
    if ((keyData & row.keyBit) != 0) state |= row.state;
  }
  return state;
}

BOOLEAN GrowRows() {
  // Growth goes by ten rows: the first append allocates 10, the eleventh makes it 20. The globals
  // change only once the new block is there.
  if (gBootOptionHotkeyCount < gHotkeyCapacity) return TRUE;
  auto *grown = static_cast<BOOT_OPTION_HOTKEY *>(ReallocBuffer(gBootOptionHotkeys,
                                                                gHotkeyCapacity * sizeof(BOOT_OPTION_HOTKEY),
                                                                (gHotkeyCapacity + kRowGrowth) * sizeof(BOOT_OPTION_HOTKEY)));
  if (grown == nullptr) return FALSE;
  gBootOptionHotkeys = grown;
  gHotkeyCapacity += kRowGrowth;
  return TRUE;
}

// CRC32 of the whole Boot#### of `number`; 0 when it is absent.
UINT32 BootOptionCrc(UINT16 number) {
  CHAR16 name[16];
  FormatUnicodeString(name, 16, u"Boot%04X", number);
  UINTN size = 0;
  VOID *data = ReadVariableAllocated(name, &EFI_GLOBAL_VARIABLE_GUID, nullptr, &size);
  if (data == nullptr) return 0;
  UINT32 crc = 0;
  // A failed calculation also answers 0, which LoadBootOptionHotkey treats like a missing option.
  if (EFI_ERROR(gBS->CalculateCrc32(data, size, &crc))) crc = 0;
  FreePoolAndClear(&data);
  return crc;
}

}  // namespace

EFI_STATUS ParseKeyOption(const UINT8 *data, UINTN size, BOOT_OPTION_HOTKEY *row, UINT32 *crc) {
  if (data == nullptr || row == nullptr || crc == nullptr || size < kKeyOptionHeader) return EFI_INVALID_PARAMETER;
  UINT32 keyData = Read32(data);
  // The top two bits hold the key count, 0 to 3. Key data 0x80000100 means two keys, so the value
  // must be at least 12 + 2 * 4 = 20 bytes long.
  UINTN keys = keyData >> 30;
  if (size - kKeyOptionHeader < keys * kKeySize) return EFI_INVALID_PARAMETER;
  // The row is built in a local, so the caller's row and CRC are written only on success.
  BOOT_OPTION_HOTKEY parsed = {};
  parsed.ShiftPattern = ShiftStateOf(keyData);
  parsed.BootOption = Read16(data + 8);
  // The keys are merged by OR into one scan code and one character; a single key keeps its values
  // unchanged.
  for (UINTN k = keys; k > 0; k--) {
    const UINT8 *key = data + kKeyOptionHeader + (k - 1) * kKeySize;
    parsed.ScanCode = static_cast<UINT16>(parsed.ScanCode | Read16(key));
    parsed.UnicodeChar = static_cast<CHAR16>(parsed.UnicodeChar | Read16(key + 2));
  }
  *row = parsed;
  *crc = Read32(data + 4);
  return EFI_SUCCESS;
}

VOID LoadBootOptionHotkey(const CHAR16 *name) {
  if (name == nullptr || !GrowRows()) return;
  UINTN size = 0;
  UINT8 *data = static_cast<UINT8 *>(ReadVariableAllocated(name, &EFI_GLOBAL_VARIABLE_GUID, nullptr, &size));
  if (data == nullptr) return;
  BOOT_OPTION_HOTKEY row;
  UINT32 storedCrc = 0;
  EFI_STATUS status = ParseKeyOption(data, size, &row, &storedCrc);
  FreePoolAndClear(&data);
  if (EFI_ERROR(status)) return;
  UINT32 crc = BootOptionCrc(row.BootOption);
  // A changed or deleted option drops the key without an error, so an old key cannot start
  // something it was not made for.
  if (crc == 0 || crc != storedCrc) return;
  gBootOptionHotkeys[gBootOptionHotkeyCount++] = row;
}

VOID ClearBootOptionHotkeys() {
  FreePoolAndClear(&gBootOptionHotkeys);
  gBootOptionHotkeyCount = 0;
  // The capacity has to fall with the array, or GrowRows would see free rows where there is no
  // memory.
  gHotkeyCapacity = 0;
}

VOID TrimBootOptionHotkeys() {
  if (gBootOptionHotkeys == nullptr || gBootOptionHotkeyCount == gHotkeyCapacity) return;
  if (gBootOptionHotkeyCount == 0) {
    ClearBootOptionHotkeys();
    return;
  }
  UINTN bytes = gBootOptionHotkeyCount * sizeof(BOOT_OPTION_HOTKEY);
  // The old size is given as the bytes in use, so no more is copied than the new block holds. If
  // this fails, the larger array simply stays.
  auto *trimmed = static_cast<BOOT_OPTION_HOTKEY *>(ReallocBuffer(gBootOptionHotkeys, bytes, bytes));
  if (trimmed == nullptr) return;
  gBootOptionHotkeys = trimmed;
  gHotkeyCapacity = gBootOptionHotkeyCount;
}

// Announces key support in BootOptionSupport (other bits and attributes as
// found) and loads every Key#### whose option still matches.
VOID LoadBootOptionHotkeys() {
  ClearBootOptionHotkeys();
  UINT32 support = 0;
  UINT32 attributes = 0;
  UINTN size = sizeof(support);
  EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(u"BootOptionSupport"),
                                       const_cast<EFI_GUID *>(&EFI_GLOBAL_VARIABLE_GUID), &attributes, &size, &support);
  // A readable value of the wrong size is replaced but keeps its attributes; after a failed read
  // the attributes are set here as well.
  if (EFI_ERROR(status) || size != sizeof(support)) {
    support = 0;
    if (EFI_ERROR(status)) attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  }
  support |= EFI_BOOT_OPTION_SUPPORT_KEY;
  status = gRT->SetVariable(const_cast<CHAR16 *>(u"BootOptionSupport"),
                            const_cast<EFI_GUID *>(&EFI_GLOBAL_VARIABLE_GUID), attributes, sizeof(support), &support);
  if (EFI_ERROR(status)) ReportEngineFailure("BootOptionSupport", status);

  EFI_UNICODE_COLLATION_PROTOCOL *collation = nullptr;
  if (EFI_ERROR(LocateUnicodeCollation(&collation))) return;
  UINTN bufferSize = 80;
  // The zeroed buffer is an empty name, which is how GetNextVariableName is told to start at the
  // first variable.
  CHAR16 *name = static_cast<CHAR16 *>(AllocZeroedPool(bufferSize));
  if (name == nullptr) return;
  EFI_GUID guid = {};
  for (;;) {
    UINTN nameSize = bufferSize;
    status = gRT->GetNextVariableName(&nameSize, name, &guid);
    if (status == EFI_BUFFER_TOO_SMALL) {
      // The current name must be carried into the larger buffer, because the repeated call
      // continues the walk from it.
      CHAR16 *grown = static_cast<CHAR16 *>(ReallocBuffer(name, bufferSize, nameSize));
      if (grown == nullptr) break;
      name = grown;
      bufferSize = nameSize;
      continue;
    }
    // The normal end of the walk comes through here too, as EFI_NOT_FOUND.
    if (EFI_ERROR(status)) break;
    UINTN length = 0;
    while (name[length] != 0) length++;
    // Seven characters and the terminator make 16 bytes. MetaiMatch ignores case, so the
    // lower-case pattern also takes Key00AF.
    if ((length + 1) * sizeof(CHAR16) == sizeof(u"KEYXXXX") &&
        collation->MetaiMatch(collation, name, u"Key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]")) {
      LoadBootOptionHotkey(name);
    }
  }
  FreePoolAndClear(&name);
  TrimBootOptionHotkeys();
}
