// Config-routing requests for buffer and name/value varstores.
#include "varstore_routing.h"

#include <cstring>

#include "config_string.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "form_seams.h"
#include "form_tables.h"
#include "ifr_scope_walk.h"
#include "uefi/protocols/hii_config_access.h"
#include "uefi/protocols/hii_config_routing.h"
#include "uefi/protocols/hii_database.h"

// Page index used by GetIfrVariableOffset to find a form set when the op-code lies outside the
// loaded packages.
UINT32 gDefaultsCurrentPage;

namespace {

inline constexpr EFI_GUID kUndiGuid =
    EFI_GUID_INIT(0xA31ABB16, 0xC627, 0x475B, 0x98, 0x8E, 0x7E, 0xE0, 0x77, 0x6A, 0x40, 0xF3);

UINTN Length(const CHAR16 *text) {
  UINTN n = 0;
  while (text[n] != 0) n++;
  return n;
}

BOOLEAN IsNameValue(const VARIABLE_INFO *variable) { return (variable->Flags & VARIABLE_FLAG_NAME_VALUE) != 0; }

// Appends ASCII `text` at *at.
VOID PutAscii(CHAR16 **at, const char *text) {
  while (*text != 0) *(*at)++ = static_cast<CHAR16>(*text++);
}

// Writes two digits a byte in memory order, so 16 BB becomes "16bb". No terminator is added: the
// callers write into zeroed buffers.
VOID PutHexBytes(CHAR16 **at, const UINT8 *bytes, UINTN count) {
  static const char kDigits[] = "0123456789abcdef";
  for (UINTN i = 0; i < count; i++) {
    *(*at)++ = static_cast<CHAR16>(kDigits[bytes[i] >> 4]);
    *(*at)++ = static_cast<CHAR16>(kDigits[bytes[i] & 0x0F]);
  }
}

// Writes a number without leading zeros, unlike PutHexBytes: 0x1A4 becomes "1a4" and 0 becomes
// "0". The digits are collected from the low end and copied out in reverse.
VOID PutHexNumber(CHAR16 **at, UINT64 value) {
  static const char kDigits[] = "0123456789abcdef";
  CHAR16 digits[16];
  UINTN n = 0;
  do {
    digits[n++] = static_cast<CHAR16>(kDigits[value & 0x0F]);
    value >>= 4;
  } while (value != 0);
  while (n > 0) *(*at)++ = digits[--n];
}

}  // namespace

// On success the caller owns *header and must free it. *end points just past the path digits,
// where up to `extra` more characters may be appended; the zeroed memory keeps the text
// terminated.
EFI_STATUS BuildVarStoreConfigHeader(const VARIABLE_INFO *variable, UINTN extra, CHAR16 **header, CHAR16 **end) {
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  EFI_STATUS status = GetHiiHandleDevicePath(variable->HiiHandle, &path);
  if (EFI_ERROR(status)) return status;
  UINTN pathSize = MeasureDevicePath(path);
  const CHAR16 *name = VariableName(variable);
  UINTN nameLength = 0;
  while (nameLength < VARIABLE_NAME_CHARS && name[nameLength] != 0) nameLength++;
  // The terms follow the text: "GUID=", its 32 digits, "&NAME=", four digits a character,
  // "&PATH=", two digits a byte, the caller's extra and the terminator. A 5-character name, a
  // 20-byte path and no extra need 110 characters.
  UINTN characters = 5 + 32 + 6 + 4 * nameLength + 6 + 2 * pathSize + extra + 1;
  CHAR16 *text = static_cast<CHAR16 *>(AllocZeroedPool(characters * sizeof(CHAR16)));
  if (text == nullptr) return EFI_OUT_OF_RESOURCES;
  CHAR16 *at = text;
  PutAscii(&at, "GUID=");
  PutHexBytes(&at, reinterpret_cast<const UINT8 *>(&variable->Guid), sizeof(EFI_GUID));
  PutAscii(&at, "&NAME=");
  static const char kDigits[] = "0123456789abcdef";
  for (UINTN i = 0; i < nameLength; i++) {
    // A name character is written as a number, highest digit first, so S becomes "0053"; the GUID
    // and the path go out in byte order instead.
    for (int shift = 12; shift >= 0; shift -= 4) *at++ = static_cast<CHAR16>(kDigits[(name[i] >> shift) & 0x0F]);
  }
  PutAscii(&at, "&PATH=");
  PutHexBytes(&at, reinterpret_cast<const UINT8 *>(path), pathSize);
  *header = text;
  *end = at;
  return EFI_SUCCESS;
}

namespace {

EFI_STATUS LocateRouting(EFI_HII_CONFIG_ROUTING_PROTOCOL **routing) {
  return gBS->LocateProtocol(&EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(routing));
}

// Goes from the HII handle to the driver handle that owns its package list, and from there to the
// Config Access installed on that handle.
EFI_STATUS LocateConfigAccess(UINT64 hiiHandle, EFI_HII_CONFIG_ACCESS_PROTOCOL **access) {
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  EFI_STATUS status =
      gBS->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&database));
  if (EFI_ERROR(status)) return status;
  EFI_HANDLE driver = nullptr;
  status = database->GetPackageListHandle(database, reinterpret_cast<EFI_HII_HANDLE>(hiiHandle), &driver);
  if (EFI_ERROR(status)) return status;
  return gBS->HandleProtocol(driver, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, reinterpret_cast<VOID **>(access));
}

// The value digits after `key` in `results` as `width` little-endian bytes.
// A name/value value above 8 bytes is a string, four digits a character.
EFI_STATUS DecodeValue(const CHAR16 *results, const CHAR16 *key, UINT32 width, BOOLEAN nameValue, UINT8 **buffer) {
  const CHAR16 *found = FindSubString(results, key);
  if (found == nullptr) return EFI_NOT_FOUND;
  const CHAR16 *digits = found + Length(key);
  UINTN count = 0;
  while (digits[count] != 0 && digits[count] != u'&') count++;
  BOOLEAN text = width > 8 && nameValue;
  // Digits of more than `width` bytes would not fit the caller's value; a
  // number has at least one, a string none when it is empty.
  if ((count == 0 && !text) || (count + 1) / 2 > width) return EFI_VOLUME_CORRUPTED;
  UINT8 *value = static_cast<UINT8 *>(AllocZeroedPool(width));
  if (value == nullptr) return EFI_OUT_OF_RESOURCES;
  // An empty string is a valid value and comes back as `width` zero bytes.
  if (count == 0) {
    *buffer = value;
    return EFI_SUCCESS;
  }
  UINTN size = width;
  UINTN used = 0;
  EFI_STATUS status = text ? HexGroupsToBytes(value, &size, digits, &used)
                            : HexStringToBuffer(value, &size, digits, &used);
  // Bad digits get a status other than EFI_NOT_FOUND, because ExtractVarStoreBlock takes that one
  // as a reason to try another name.
  if (EFI_ERROR(status)) {
    FreePoolAndClear(&value);
    return EFI_VOLUME_CORRUPTED;
  }
  *buffer = value;
  return EFI_SUCCESS;
}

}  // namespace

namespace {

// Builds a request for one value, sends it out and decodes the answer into a new buffer of `width`
// bytes that the caller frees. Name/value stores ask the driver's Config Access directly, while
// buffer stores go through config routing. *buffer stays null on failure.
EFI_STATUS ExtractUnderName(const VARIABLE_INFO *variable, UINT8 **buffer, UINT32 offset, UINT32 width) {
  *buffer = nullptr;
  const CHAR16 *name = VariableName(variable);
  CHAR16 *request = nullptr;
  CHAR16 *at = nullptr;
  // The longest block request adds 31 characters: "&OFFSET=" and "&WIDTH=" take 15 and two 32-bit
  // numbers take up to 8 digits each. A name/value request adds '&' and the name.
  EFI_STATUS status = BuildVarStoreConfigHeader(variable, 2 * VARIABLE_NAME_CHARS + 40, &request, &at);
  if (EFI_ERROR(status)) return status;
  CHAR16 key[VARIABLE_NAME_CHARS + 3] = {};
  if (IsNameValue(variable)) {
    *at++ = u'&';
    for (UINTN i = 0; i < VARIABLE_NAME_CHARS && name[i] != 0; i++) *at++ = name[i];
    // The '&' and '=' around the name keep a key from matching inside a longer one: "&Boot=" is
    // not found in "&BootOrder=".
    key[0] = u'&';
    UINTN k = 1;
    for (UINTN i = 0; i < VARIABLE_NAME_CHARS && name[i] != 0; i++) key[k++] = name[i];
    key[k] = u'=';
  } else {
    PutAscii(&at, "&OFFSET=");
    PutHexNumber(&at, offset);
    PutAscii(&at, "&WIDTH=");
    PutHexNumber(&at, width);
    const char *value = "&VALUE=";
    for (UINTN i = 0; value[i] != 0; i++) key[i] = static_cast<CHAR16>(value[i]);
  }
  PushCallbackContext(variable->HiiHandle, 0);
  // The flag is saved and put back rather than cleared, so a call made while another is under way
  // leaves the outer state intact. Nothing may return between here and the restore.
  BOOLEAN callOut = gConfigCallOut;
  gConfigCallOut = TRUE;
  const CHAR16 *progress = nullptr;
  EFI_STRING results = nullptr;
  if (IsNameValue(variable)) {
    EFI_HII_CONFIG_ACCESS_PROTOCOL *access = nullptr;
    status = LocateConfigAccess(variable->HiiHandle, &access);
    if (!EFI_ERROR(status)) status = access->ExtractConfig(access, request, &progress, &results);
  } else {
    EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = nullptr;
    status = LocateRouting(&routing);
    if (!EFI_ERROR(status)) status = routing->ExtractConfig(routing, request, &progress, &results);
  }
  gConfigCallOut = callOut;
  PushCallbackContext(0, 0);
  FreePoolAndClear(&request);
  // Success without an answer counts as not found, which lets ExtractVarStoreBlock try the
  // driver's other name.
  if (!EFI_ERROR(status) && results == nullptr) status = EFI_NOT_FOUND;
  if (!EFI_ERROR(status) && IsNameValue(variable)) {
    status = DecodeValue(results, key, width, TRUE, buffer);
  } else if (!EFI_ERROR(status)) {
    // The whole answer is checked against the varstore before the block
    // asked for is taken from it.
    UINT64 end = static_cast<UINT64>(offset) + width;
    // The size checked against is stretched to reach the end of the block: with Size 0x10, offset
    // 0x0C and width 8 it is 0x14.
    UINT64 storeSize = variable->Size >= end ? variable->Size : end;
    UINT8 *value = static_cast<UINT8 *>(AllocZeroedPool(width));
    status = value != nullptr ? ReadConfigBlock(results, storeSize, offset, width, value) : EFI_OUT_OF_RESOURCES;
    if (status == EFI_INVALID_PARAMETER) status = EFI_VOLUME_CORRUPTED;
    if (EFI_ERROR(status)) {
      FreePoolAndClear(&value);
    } else {
      *buffer = value;
    }
  }
  FreePoolAndClear(&results);
  return status;
}

// Sends `size` bytes as the varstore's content from its start. Both kinds of store go through
// config routing here, whereas ExtractUnderName asks the driver directly for name/value stores.
EFI_STATUS RouteUnderName(const VARIABLE_INFO *variable, const UINT8 *bytes, UINT32 size) {
  // A name/value value: a number of up to 8 bytes, or a string of four
  // digits a character, in the order of its characters.
  CHAR16 *nameValue = nullptr;
  UINTN nameValueBytes = 0;
  if (IsNameValue(variable)) {
    EFI_STATUS status = ValueToConfigHex(&nameValue, &nameValueBytes, bytes, size);
    if (EFI_ERROR(status)) return status;
  }
  CHAR16 *request = nullptr;
  CHAR16 *at = nullptr;
  // Two digits a byte for the value, plus the field names and numbers or the element name. The
  // cast widens `size` before it is doubled.
  UINTN extra = 2 * VARIABLE_NAME_CHARS + 48 + 2 * static_cast<UINTN>(size);
  EFI_STATUS status = BuildVarStoreConfigHeader(variable, extra, &request, &at);
  if (EFI_ERROR(status)) {
    FreePoolAndClear(&nameValue);
    return status;
  }
  static const char kUpper[] = "0123456789ABCDEF";
  if (IsNameValue(variable)) {
    *at++ = u'&';
    const CHAR16 *name = VariableName(variable);
    for (UINTN i = 0; i < VARIABLE_NAME_CHARS && name[i] != 0; i++) *at++ = name[i];
    *at++ = u'=';
    for (UINTN i = 0; nameValue[i] != 0; i++) *at++ = nameValue[i];
    *at++ = u'&';
    FreePoolAndClear(&nameValue);
  } else {
    // For the two bytes 34 12 the text becomes "&OFFSET=0&WIDTH=2&VALUE=1234".
    PutAscii(&at, "&OFFSET=0&WIDTH=");
    PutHexNumber(&at, size);
    PutAscii(&at, "&VALUE=");
    // One little-endian number, most significant byte first.
    for (UINT32 i = size; i > 0; i--) {
      *at++ = static_cast<CHAR16>(kUpper[bytes[i - 1] >> 4]);
      *at++ = static_cast<CHAR16>(kUpper[bytes[i - 1] & 0x0F]);
    }
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = nullptr;
  status = LocateRouting(&routing);
  if (!EFI_ERROR(status)) {
    BOOLEAN callOut = gConfigCallOut;
    gConfigCallOut = TRUE;
    const CHAR16 *progress = nullptr;
    status = routing->RouteConfig(routing, request, &progress);
    gConfigCallOut = callOut;
  }
  FreePoolAndClear(&request);
  return status;
}

// The value of the hex digits from `at` up to the next '&' or the end;
// FALSE for none or for more than 16.
BOOLEAN ReadHexNumber(const CHAR16 *at, UINT64 *value) {
  *value = 0;
  UINTN n = 0;
  for (; at[n] != 0 && at[n] != u'&'; n++) {
    INT32 digit = ConfigHexDigit(at[n]);
    // The count is tested before the shift, so a 17th digit fails instead of pushing the first one
    // out. Leading zeros count as digits too.
    if (digit < 0 || n >= 16) return FALSE;
    *value = *value << 4 | static_cast<UINT64>(digit);
  }
  return n != 0;
}

// A NAME= value (four hex digits a character, up to the next '&') as text;
// FALSE when it is malformed or does not fit a varstore name.
BOOLEAN ReadConfigName(const CHAR16 *at, CHAR16 name[VARIABLE_NAME_CHARS]) {
  UINTN length = 0;
  for (; *at != 0 && *at != u'&'; at += 4) {
    UINT32 character = 0;
    for (UINTN k = 0; k < 4; k++) {
      INT32 digit = ConfigHexDigit(at[k]);
      // A group cut short by '&' or by the end of the text fails here, so the step of four never
      // passes the terminator.
      if (digit < 0) return FALSE;
      character = character << 4 | static_cast<UINT32>(digit);
    }
    // The last place is kept for the terminator, so the longest name accepted has
    // VARIABLE_NAME_CHARS - 1 characters.
    if (length + 1 >= VARIABLE_NAME_CHARS) return FALSE;
    name[length++] = static_cast<CHAR16>(character);
  }
  name[length] = 0;
  return length != 0;
}

// The varstore's name as its driver answers for it. A driver speaks for
// the name of the form's varstore, but one may answer under another (OVMF's
// platform driver names its form state after the variable it keeps): when
// the driver's whole configuration holds exactly one block of the
// varstore's GUID and size, under another name, *answered is the varstore
// with that name.
BOOLEAN AnsweredUnderAnotherName(const VARIABLE_INFO *variable, VARIABLE_INFO *answered) {
  if (IsNameValue(variable)) return FALSE;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *access = nullptr;
  if (EFI_ERROR(LocateConfigAccess(variable->HiiHandle, &access))) return FALSE;
  BOOLEAN callOut = gConfigCallOut;
  gConfigCallOut = TRUE;
  const CHAR16 *progress = nullptr;
  EFI_STRING all = nullptr;
  // A null request asks the driver for its whole configuration, with every block it answers for.
  EFI_STATUS status = access->ExtractConfig(access, nullptr, &progress, &all);
  gConfigCallOut = callOut;
  if (EFI_ERROR(status) || all == nullptr) {
    FreePoolAndClear(&all);
    return FALSE;
  }
  CHAR16 guid[33] = {};
  CHAR16 *at = guid;
  PutHexBytes(&at, reinterpret_cast<const UINT8 *>(&variable->Guid), sizeof(EFI_GUID));
  UINT32 found = 0;
  // The candidate keeps the GUID, size and HII handle of the varstore; only its name is replaced.
  VARIABLE_INFO candidate = *variable;
  for (const CHAR16 *block = FindSubString(all, u"GUID="); block != nullptr;
       block = FindSubString(block + 5, u"GUID=")) {
    // The start of the next block marks the end of this one. A NAME or WIDTH found beyond it
    // belongs to a later block and must not be paired with this GUID.
    const CHAR16 *next = FindSubString(block + 5, u"GUID=");
    const CHAR16 *name = FindSubString(block, u"&NAME=");
    const CHAR16 *width = FindSubString(block, u"&WIDTH=");
    UINT64 size = 0;
    if (CompareStringsN(block + 5, guid, 32) != 0 || name == nullptr || width == nullptr ||
        (next != nullptr && (name > next || width > next)) || !ReadHexNumber(width + 7, &size) ||
        size != variable->Size) {
      continue;
    }
    // Zeroed for each block and copied whole, so a shorter name leaves no tail of an earlier
    // candidate behind.
    CHAR16 text[VARIABLE_NAME_CHARS] = {};
    // The varstore's own name is passed over, as the caller has already failed with it.
    if (!ReadConfigName(name + 6, text) || CompareStringsN(text, VariableName(variable), VARIABLE_NAME_CHARS) == 0) {
      continue;
    }
    memcpy(VariableName(&candidate), text, sizeof(text));
    found++;
  }
  FreePoolAndClear(&all);
  // Two matching blocks would leave the choice open, so neither is taken. *answered is written
  // only when TRUE is returned.
  if (found != 1) return FALSE;
  *answered = candidate;
  return TRUE;
}

}  // namespace

// Asks under the varstore's own name first and only on EFI_NOT_FOUND once more under the name its
// driver uses. Other failures are returned at once. On success the caller frees *buffer, which
// holds `width` bytes.
EFI_STATUS ExtractVarStoreBlock(const VARIABLE_INFO *variable, UINT8 **buffer, UINT32 offset, UINT32 width) {
  if (variable == nullptr || buffer == nullptr || width == 0) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = ExtractUnderName(variable, buffer, offset, width);
  VARIABLE_INFO answered;
  // The order of the test matters: `answered` has no content until AnsweredUnderAnotherName
  // returns TRUE.
  if (status == EFI_NOT_FOUND && AnsweredUnderAnotherName(variable, &answered)) {
    status = ExtractUnderName(&answered, buffer, offset, width);
  }
  return status;
}

// The offset argument is not used: `bytes` must start at the first byte of the varstore, since the
// request names offset 0. The second attempt follows the same rule as in ExtractVarStoreBlock.
EFI_STATUS RouteVarStoreBlock(const VARIABLE_INFO *variable, const UINT8 *bytes, UINT32, UINT32 size) {
  if (variable == nullptr || bytes == nullptr || size == 0) return EFI_INVALID_PARAMETER;
  static const CHAR16 kUndiName[] = u"UndiNVData";
  // For this one varstore success is reported without routing anything; both the GUID and the name
  // must match.
  if (variable->Guid == kUndiGuid && CompareStringsN(VariableName(variable), kUndiName, VARIABLE_NAME_CHARS) == 0) {
    return EFI_SUCCESS;
  }
  EFI_STATUS status = RouteUnderName(variable, bytes, size);
  VARIABLE_INFO answered;
  if (status == EFI_NOT_FOUND && AnsweredUnderAnotherName(variable, &answered)) {
    status = RouteUnderName(&answered, bytes, size);
  }
  return status;
}

UINT16 GetIfrVariableOffset(const UINT8 *op) {
  // The low seven bits of byte 1 are the op-code's length, the top bit its scope flag. The fields
  // read below end at byte 12, so 0x91 (length 17) passes and 0x86 (length 6) gives 0xFFFF.
  if (op == nullptr || (op[1] & 0x7F) < 12) return 0xFFFF;
  UINT16 varStoreId = 0;
  // Op-codes are packed without alignment, so the 16-bit fields are copied out rather than read
  // through a pointer.
  memcpy(&varStoreId, op + 8, sizeof(varStoreId));
  // Varstore ids belong to a form set: the question's own, whichever page
  // is shown or walked; an op-code outside the loaded packages (a copy a
  // caller made) goes by the page the defaults loader records.
  UINT64 formSet = 0;
  BOOLEAN known = IfrOwningHiiHandle(op, &formSet);
  PAGE_INFO *page = nullptr;
  if (!known && !EFI_ERROR(GetPageRecord(gDefaultsCurrentPage, &page)) && page != nullptr) {
    formSet = page->HiiHandle;
    known = TRUE;
  }
  UINT32 count = FinishedVariableCount();
  // Without a known form set the id cannot be matched to a record, and the op-code's own field is
  // returned.
  for (UINT32 i = 0; known && i < count; i++) {
    const VARIABLE_INFO *variable = GetVariableRecord(i);
    if (variable != nullptr && IsNameValue(variable) && variable->HiiHandle == formSet &&
        variable->VarStoreId == varStoreId) {
      // In a question on a name/value store this field holds the string id of a name, not an
      // offset, so the value starts at 0.
      return 0;
    }
  }
  UINT16 offset = 0;
  memcpy(&offset, op + 10, sizeof(offset));
  return offset;
}

EFI_STATUS ValidateConfigString(const CHAR16 *text, BOOLEAN nameValue) {
  if (text == nullptr) return EFI_INVALID_PARAMETER;
  static const CHAR16 *const kFields[] = {u"&NAME=", u"&PATH=", u"&OFFSET=", u"&WIDTH=", u"&VALUE="};
  if (FindSubString(text, u"GUID=") != text) return EFI_NOT_FOUND;
  const CHAR16 *at = text;
  // A name/value string is checked for NAME and PATH only, as its value follows an element name
  // instead of OFFSET, WIDTH and VALUE.
  UINTN fields = nameValue ? 2 : 5;
  for (UINTN i = 0; i < fields; i++) {
    // Each search starts at the previous match, so the fields must come in this order, though
    // other text may stand between them. Their values are not looked at.
    at = FindSubString(at, kFields[i]);
    if (at == nullptr) return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

EFI_STATUS DecodeConfigNumber(UINT8 **buffer, const CHAR16 *hex) {
  if (buffer == nullptr || hex == nullptr) return EFI_INVALID_PARAMETER;
  *buffer = nullptr;
  UINTN size = 0;
  UINTN digits = 0;
  EFI_STATUS status = HexStringToBuffer(nullptr, &size, hex, &digits);
  // The first call has no buffer and is expected to fail with the size needed. If it succeeds
  // there was nothing to decode, which is reported as EFI_NOT_FOUND.
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  UINT8 *value = static_cast<UINT8 *>(AllocZeroedPool(size));
  if (value == nullptr) return EFI_OUT_OF_RESOURCES;
  status = HexStringToBuffer(value, &size, hex, &digits);
  if (EFI_ERROR(status)) {
    FreePoolAndClear(&value);
    return status;
  }
  *buffer = value;
  return EFI_SUCCESS;
}

EFI_STATUS DecodeNameValueValue(UINT8 **buffer, const CHAR16 *hex, UINTN size) {
  if (buffer == nullptr || hex == nullptr) return EFI_INVALID_PARAMETER;
  // Up to 8 bytes the value is a number, and the buffer is sized by its digits rather than by
  // `size`.
  if (size <= 8) return DecodeConfigNumber(buffer, hex);
  *buffer = nullptr;
  UINTN needed = 0;
  UINTN digits = 0;
  EFI_STATUS status = HexGroupsToBytes(nullptr, &needed, hex, &digits);
  // Unlike in DecodeConfigNumber, success without a buffer is accepted here and leads to a zeroed
  // value.
  if (status != EFI_BUFFER_TOO_SMALL && EFI_ERROR(status)) return status;
  // The buffer has at least `size` bytes, so a short string is followed by zeros: 6 needed with
  // size 20 gives 20, while 24 needed gives 24.
  UINTN room = needed > size ? needed : size;
  UINT8 *value = static_cast<UINT8 *>(AllocZeroedPool(room));
  if (value == nullptr) return EFI_OUT_OF_RESOURCES;
  status = HexGroupsToBytes(value, &room, hex, &digits);
  if (EFI_ERROR(status)) {
    FreePoolAndClear(&value);
    return status;
  }
  *buffer = value;
  return EFI_SUCCESS;
}
