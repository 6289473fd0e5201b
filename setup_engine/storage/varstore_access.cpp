// The engine's Config Access for plain variable stores (see
// varstore_access.h).
#include "varstore_access.h"

#include <cstring>

#include "config_string.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/hii_config_routing.h"

namespace {

// A variable name of at most this many characters.
constexpr UINTN kMaxNameChars = 79;
// The largest device path taken from a configuration's PATH.
constexpr UINTN kMaxPathBytes = 0x1000;

UINTN Length(const CHAR16 *text) {
  UINTN n = 0;
  while (text[n] != 0) n++;
  return n;
}

// "GUID=<32 hex>&NAME=<4 hex a character>&": the GUID and the name; *at is
// left on the '&' after the name, or at the failing position.
BOOLEAN ReadGuidAndName(const CHAR16 **at, EFI_GUID *guid, CHAR16 *name) {
  const CHAR16 *p = *at;
  // Text without the leading "GUID=" fails with *at untouched, so the caller's progress stays at
  // the start of the string.
  if (!ConfigTextStartsWith(p, "GUID=")) return FALSE;
  p += 5;
  // The digit pairs fill the GUID in memory order, not in the order of its printed form: a first
  // field of 0xA31ABB16 is written "16bb1aa3".
  UINT8 *bytes = reinterpret_cast<UINT8 *>(guid);
  for (UINTN i = 0; i < sizeof(EFI_GUID); i++, p += 2) {
    INT32 high = ConfigHexDigit(p[0]);
    // The second digit is looked at only when the first is valid, so a string that ends here is
    // not read past its terminator.
    INT32 low = high >= 0 ? ConfigHexDigit(p[1]) : -1;
    if (low < 0) {
      *at = p;
      return FALSE;
    }
    bytes[i] = static_cast<UINT8>(high << 4 | low);
  }
  if (!ConfigTextStartsWith(p, "&NAME=")) {
    *at = p;
    return FALSE;
  }
  p += 6;
  UINTN n = 0;
  while (ConfigHexDigit(p[0]) >= 0) {
    INT32 d[4];
    for (int k = 0; k < 4; k++) d[k] = ConfigHexDigit(p[k]);
    // The callers' arrays hold 80 characters. The 80th place is needed for the terminator, so a
    // name with an 80th character is refused. An empty name passes.
    if (d[1] < 0 || d[2] < 0 || d[3] < 0 || n == kMaxNameChars) {
      *at = p;
      return FALSE;
    }
    // The most significant digit comes first, so "0053" becomes 0x0053, the letter S.
    name[n++] = static_cast<CHAR16>(d[0] << 12 | d[1] << 8 | d[2] << 4 | d[3]);
    p += 4;
  }
  name[n] = 0;
  if (*p != u'&') {
    *at = p;
    return FALSE;
  }
  *at = p;
  return TRUE;
}

EFI_STATUS LocateRouting(EFI_HII_CONFIG_ROUTING_PROTOCOL **routing) {
  return gBS->LocateProtocol(&EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(routing));
}

// The "&PATH=" field's device path, decoded pairwise, must name a handle.
EFI_STATUS CheckPath(const CHAR16 *configuration) {
  const CHAR16 *field = FindSubString(configuration, u"&PATH=");
  if (field == nullptr) return EFI_NOT_FOUND;
  field += 6;
  UINTN digits = 0;
  while (ConfigHexDigit(field[digits]) >= 0) digits++;
  // An odd last digit is dropped: 9 digits give 4 bytes, which is just enough for one node header.
  UINTN size = digits / 2;
  if (size < sizeof(EFI_DEVICE_PATH_PROTOCOL) || size > kMaxPathBytes) return EFI_NOT_FOUND;
  UINT8 *path = static_cast<UINT8 *>(AllocZeroedPool(size + sizeof(EFI_DEVICE_PATH_PROTOCOL)));
  if (path == nullptr) return EFI_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < size; i++) path[i] = static_cast<UINT8>(ConfigHexDigit(field[2 * i]) << 4 | ConfigHexDigit(field[2 * i + 1]));
  // Every node must lie inside the decoded bytes and the path must end.
  EFI_STATUS status = EFI_NOT_FOUND;
  UINT8 first = path[0];
  if ((first >= 1 && first <= 5) || first == END_DEVICE_PATH_TYPE) {
    for (UINTN at = 0; at + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= size;) {
      // The node length is little-endian in bytes 2 and 3, header included: an end node 7F FF 04
      // 00 has length 4.
      UINTN length = static_cast<UINTN>(path[at + 2]) | static_cast<UINTN>(path[at + 3]) << 8;
      // A length below the header size could keep the walk in place forever. The upper bound keeps
      // `at` within `size`, so the subtraction cannot wrap on the next round.
      if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || length > size - at) break;
      if (path[at] == END_DEVICE_PATH_TYPE && path[at + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
        status = EFI_SUCCESS;
        break;
      }
      at += length;
    }
  }
  if (!EFI_ERROR(status)) {
    // LocateDevicePath moves the pointer it is given along the path, so it gets a copy and `path`
    // still points at the pool block to free. It also accepts a handle that matches only the
    // leading nodes; the remainder is not examined here.
    EFI_DEVICE_PATH_PROTOCOL *remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
    EFI_HANDLE handle = nullptr;
    status = gBS->LocateDevicePath(&EFI_DEVICE_PATH_PROTOCOL_GUID, &remaining, &handle);
    if (EFI_ERROR(status) || handle == nullptr) status = EFI_NOT_FOUND;
  }
  FreePoolAndClear(&path);
  return status;
}

EFI_STATUS EFIAPI VarStoreCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                                   EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

}  // namespace

// The initializer is positional: extract, route and callback must stay in the order of the
// protocol's members.
EFI_HII_CONFIG_ACCESS_PROTOCOL gVarStoreConfigAccess = {VarStoreExtractConfig, VarStoreRouteConfig, VarStoreCallback};

// Reads the variable named by the request and lets BlockToConfig turn its bytes into the answer.
// What follows the PATH digits decides the form: nothing means the whole variable, "&OFFSET="
// means the blocks listed, and anything else is refused with progress at that field.
EFI_STATUS EFIAPI VarStoreExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *request,
                                        const CHAR16 **progress, EFI_STRING *results) {
  if (progress == nullptr || results == nullptr) return EFI_INVALID_PARAMETER;
  *progress = request;
  *results = nullptr;
  if (request == nullptr) return EFI_INVALID_PARAMETER;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = nullptr;
  EFI_STATUS status = LocateRouting(&routing);
  if (EFI_ERROR(status)) return status;
  const CHAR16 *at = request;
  EFI_GUID guid;
  CHAR16 name[kMaxNameChars + 1];
  if (!ReadGuidAndName(&at, &guid, name)) {
    *progress = at;
    return EFI_INVALID_PARAMETER;
  }
  UINTN size = 0;
  VOID *value = nullptr;
  status = GetVariableGrowBuffer(name, &guid, nullptr, &size, &value);
  if (EFI_ERROR(status)) {
    FreePoolAndClear(&value);
    return status;
  }
  // Past the "&PATH=" field and its digits.
  const CHAR16 *next = at + 1;
  while (*next != 0 && *next != u'&') next++;
  const CHAR16 *end = request + Length(request);
  if (*next == 0) {
    // A request without blocks is extended to cover the full variable: for 0x1a4 bytes,
    // "&OFFSET=0&WIDTH=1a4" is appended to a copy.
    static const char kWhole[] = "&OFFSET=0&WIDTH=";
    UINTN length = static_cast<UINTN>(end - request);
    // Room for the request, the 16 characters of kWhole, up to 16 size digits and the terminator,
    // which the zeroed memory supplies.
    CHAR16 *whole = static_cast<CHAR16 *>(AllocZeroedPool((length + sizeof(kWhole) + 17) * sizeof(CHAR16)));
    if (whole == nullptr) {
      status = EFI_OUT_OF_RESOURCES;
    } else {
      memcpy(whole, request, length * sizeof(CHAR16));
      CHAR16 *w = whole + length;
      for (const char *k = kWhole; *k != 0; k++) *w++ = static_cast<CHAR16>(*k);
      static const char kDigits[] = "0123456789abcdef";
      CHAR16 digits[16];
      UINTN n = 0;
      UINT64 v = size;
      // Digits come out lowest first and are then copied in reverse. The do loop makes a size of 0
      // still yield one digit.
      do {
        digits[n++] = static_cast<CHAR16>(kDigits[v & 0x0F]);
        v >>= 4;
      } while (v != 0);
      while (n > 0) *w++ = digits[--n];
      // The progress reported for the copy points into memory freed below, so the caller gets a
      // position in its own request instead.
      const CHAR16 *inner = nullptr;
      status = routing->BlockToConfig(routing, whole, static_cast<UINT8 *>(value), size, results, &inner);
      *progress = EFI_ERROR(status) ? request : end;
      FreePoolAndClear(&whole);
    }
  } else if (ConfigTextStartsWith(next, "&OFFSET=")) {
    // Here the caller's own string is converted, so the progress pointer can be passed through
    // directly.
    status = routing->BlockToConfig(routing, request, static_cast<UINT8 *>(value), size, results, progress);
  } else {
    *progress = next;
    status = EFI_INVALID_PARAMETER;
  }
  FreePoolAndClear(&value);
  return status;
}

// Loads the variable, applies the configuration to the bytes in memory and stores the result with
// one SetVariable call. The path and the name are checked before the variable is read, and a
// failed conversion leaves the stored variable as it was.
EFI_STATUS EFIAPI VarStoreRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *configuration,
                                      const CHAR16 **progress) {
  if (progress == nullptr) return EFI_INVALID_PARAMETER;
  *progress = configuration;
  if (configuration == nullptr) {
    *progress = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = nullptr;
  EFI_STATUS status = LocateRouting(&routing);
  if (EFI_ERROR(status)) return status;
  if (!ConfigTextStartsWith(configuration, "GUID=")) return EFI_INVALID_PARAMETER;
  status = CheckPath(configuration);
  if (EFI_ERROR(status)) return status;
  const CHAR16 *at = configuration;
  EFI_GUID guid;
  CHAR16 name[kMaxNameChars + 1];
  if (!ReadGuidAndName(&at, &guid, name)) {
    *progress = at;
    return EFI_INVALID_PARAMETER;
  }
  UINT32 attributes = 0;
  UINTN size = 0;
  VOID *block = nullptr;
  if (EFI_ERROR(GetVariableGrowBuffer(name, &guid, &attributes, &size, &block))) {
    FreePoolAndClear(&block);
    // A variable that cannot be read is treated as new and empty. It needs attributes of its own,
    // since SetVariable with none deletes instead of writing.
    attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
    size = 0;
  }
  UINTN blockSize = size;
  // ConfigToBlock overwrites blockSize, so the byte count to store is kept apart. Changing only
  // byte 4 of a 0x20-byte variable must still write back all 0x20 bytes.
  UINTN written = size;
  status = routing->ConfigToBlock(routing, configuration, static_cast<UINT8 *>(block), &blockSize, progress);
  // Only a reported size above the present one counts as a demand for room; other failures keep
  // their status and skip the write.
  if ((status == EFI_DEVICE_ERROR || (status == EFI_INVALID_PARAMETER && block == nullptr)) && blockSize > size) {
    // The block is too small for the configuration: grow it to the size
    // reported, keeping the variable's bytes.
    UINT8 *grown = static_cast<UINT8 *>(AllocZeroedPool(blockSize));
    if (grown == nullptr) {
      FreePoolAndClear(&block);
      return EFI_OUT_OF_RESOURCES;
    }
    if (block != nullptr) memcpy(grown, block, size);
    FreePoolAndClear(&block);
    block = grown;
    // Must be taken before the second call changes blockSize. A 4-byte variable that needs 8 is
    // stored as 8 bytes, and those the configuration does not set stay zero.
    written = blockSize;
    status = routing->ConfigToBlock(routing, configuration, grown, &blockSize, progress);
  }
  if (!EFI_ERROR(status)) status = gRT->SetVariable(name, &guid, attributes, written, block);
  FreePoolAndClear(&block);
  return status;
}
