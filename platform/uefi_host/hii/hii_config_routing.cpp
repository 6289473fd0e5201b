// The HII Config Routing protocol: requests and responses go to the Config
// Access protocol of the driver whose device path the PATH field names, and
// configuration blocks convert to and from OFFSET/WIDTH/VALUE strings.
#include <algorithm>
#include <cstring>

#include "config_string.h"
#include "driver_runtime.h"
#include "hii_internal.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/hii_config_access.h"

namespace host_hii {

namespace {

// Bound for walking a device path that arrives as a bare pointer with no length. A path with no
// end node within these 64 KiB is treated as malformed.
constexpr size_t kMaxDevicePath = 0x10000;

// The device path a package list answers to: its device-path package, else
// the current device path of its driver handle.
std::vector<uint8_t> ListDevicePath(const PackageList &list) {
  for (const Package &p : list.packages)
    if (p.Type() == EFI_HII_PACKAGE_DEVICE_PATH) {
      // The path follows the 4-byte package header. A malformed one does not end the search: the
      // next packages, and then the driver handle, are still tried.
      size_t size = DevicePathSize(p.bytes.data() + 4, p.bytes.size() - 4);
      if (size != 0) return std::vector<uint8_t>(p.bytes.begin() + 4, p.bytes.begin() + 4 + size);
    }
  VOID *path = nullptr;
  if (list.driverHandle != nullptr &&
      gBS->HandleProtocol(list.driverHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &path) == EFI_SUCCESS && path != nullptr) {
    size_t size = DevicePathSize(path, kMaxDevicePath);
    const uint8_t *bytes = static_cast<const uint8_t *>(path);
    if (size != 0) return std::vector<uint8_t>(bytes, bytes + size);
  }
  // An empty vector means no usable path; AccessFor never matches it because the path it wants has
  // at least an end node.
  return {};
}

// The Config Access protocol of the driver owning the package list whose
// device path equals `path`; null when there is none.
EFI_HII_CONFIG_ACCESS_PROTOCOL *AccessFor(const std::vector<uint8_t> &path) {
  // Bytes after the end node are cut off, so they cannot spoil the comparison with a list's path.
  // An empty or malformed path gives size 0 and no match.
  size_t size = path.empty() ? 0 : DevicePathSize(path.data(), path.size());
  HiiState *s = State();
  if (size == 0 || s == nullptr) return nullptr;
  std::vector<uint8_t> wanted(path.begin(), path.begin() + size);
  for (const auto &list : s->lists) {
    // Each list's path is worked out afresh here, so a path changed on the driver handle is seen
    // by the next call.
    if (list->driverHandle == nullptr || ListDevicePath(*list) != wanted) continue;
    VOID *access = nullptr;
    // A list with the right path but no Config Access on its handle does not end the search; a
    // later list with the same path may have it. The first that does wins.
    if (gBS->HandleProtocol(list->driverHandle, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, &access) == EFI_SUCCESS &&
        access != nullptr)
      return static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(access);
  }
  return nullptr;
}

// One call of a driver per single request or response of a multi string.
// `extract` picks ExtractConfig (results gathered) or RouteConfig.
EFI_STATUS Route(const CHAR16 *input, const CHAR16 **progress, EFI_STRING *results, bool extract) {
  // Both callers have ruled out a null input. Offsets into this copy are also offsets into
  // `input`, which is how `progress` is computed below.
  const std::u16string text(reinterpret_cast<const char16_t *>(input));
  std::vector<size_t> starts = SplitConfigs(text);
  std::u16string gathered;
  for (size_t i = 0; i < starts.size(); ++i) {
    size_t begin = starts[i];
    // Each part ends before the '&' that opens the next one, hence the - 1; the last part runs to
    // the end of the text.
    size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : text.size();
    ConfigHeader header;
    // A bad header reports the '&' before its part, or the start of the string for the first part:
    // for a part starting at 40, `progress` is input + 39.
    if (!ReadConfigHeader(text, begin, &header) || header.end > end) {
      *progress = input + (begin > 0 ? begin - 1 : 0);
      return EFI_INVALID_PARAMETER;
    }
    EFI_HII_CONFIG_ACCESS_PROTOCOL *access = AccessFor(header.path);
    // The parts are handled in order and nothing is rolled back: when a later part finds no
    // driver, the drivers before it have already been called.
    if (access == nullptr) {
      *progress = input + begin;
      return EFI_NOT_FOUND;
    }
    // The driver gets its own null-terminated copy, so it sees just its part of the multi string.
    std::u16string single = text.substr(begin, end - begin);
    const CHAR16 *singleText = reinterpret_cast<const CHAR16 *>(single.c_str());
    const CHAR16 *driverProgress = nullptr;
    EFI_STRING driverResults = nullptr;
    EFI_STATUS status = extract ? access->ExtractConfig(access, singleText, &driverProgress, &driverResults)
                                : access->RouteConfig(access, singleText, &driverProgress);
    if (EFI_ERROR(status)) {
      // Results a driver allocated are released here even when it reports an error; the text
      // gathered so far is dropped as well.
      PoolFree(driverResults);
      // The driver's progress points into `single`, which dies with this iteration, so it is
      // turned into an offset and applied to `input`. With a part at 40 and progress 12 characters
      // in, the caller gets input + 52. A null or foreign pointer falls back to the start of the
      // part.
      bool inside = driverProgress >= singleText && driverProgress <= singleText + single.size();
      *progress = input + begin + (inside ? static_cast<size_t>(driverProgress - singleText) : 0);
      return status;
    }
    // For RouteConfig this stays null, so nothing is gathered.
    if (driverResults != nullptr) {
      if (!gathered.empty()) gathered += u'&';
      gathered += reinterpret_cast<const char16_t *>(driverResults);
      PoolFree(driverResults);
    }
  }
  // `results` is null for RouteConfig, so `extract` must be tested first. If no driver returned
  // text, the caller receives an empty string, not null.
  if (extract && (*results = PoolString(gathered)) == nullptr) return EFI_OUT_OF_RESOURCES;
  *progress = input + text.size();
  return EFI_SUCCESS;
}

// Clears `results` before any other work, so the caller finds null there whenever the routing
// fails. On success the string is a pool allocation that passes to the caller.
EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *request,
                                const CHAR16 **progress, EFI_STRING *results) {
  if (progress == nullptr || results == nullptr) return EFI_INVALID_PARAMETER;
  *results = nullptr;
  if (request == nullptr) {
    *progress = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  return Route(request, progress, results, true);
}

// Shares Route with ExtractConfig but passes no results pointer, which is valid only because
// `extract` is false. A null configuration sets `progress` to null too.
EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *configuration,
                              const CHAR16 **progress) {
  if (progress == nullptr) return EFI_INVALID_PARAMETER;
  if (configuration == nullptr) {
    *progress = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  return Route(configuration, progress, nullptr, false);
}

// Header requests for the buffer and EFI variable stores the forms of a
// package list declare (name/value stores have no name to ask for).
std::vector<std::u16string> VarStoreRequests(const PackageList &list, const std::vector<uint8_t> &path) {
  std::vector<std::u16string> requests;
  for (const Package &p : list.packages) {
    if (p.Type() != EFI_HII_PACKAGE_FORMS) continue;
    // Opcodes start after the 4-byte package header. The length check below keeps `pos` from
    // passing the end, so the unsigned subtraction cannot wrap.
    for (size_t pos = 4; p.bytes.size() - pos >= 2;) {
      const uint8_t *op = p.bytes.data() + pos;
      // The low seven bits are the opcode's length; the top bit is its scope flag.
      size_t length = op[1] & 0x7F;
      // A length below 2 cannot cover the opcode header and could stall the loop. The rest of this
      // package is given up, but stores already found are kept.
      if (length < 2 || length > p.bytes.size() - pos) break;
      // Advanced before the opcode is examined, so the `continue` below moves on to the next one;
      // `op` still points at the current one.
      pos += length;
      size_t guidAt, nameAt;
      // The name starts right after the fixed structure, so the opcode must be longer than that
      // structure to hold one.
      if (op[0] == EFI_IFR_VARSTORE_OP && length > sizeof(EFI_IFR_VARSTORE)) {
        guidAt = 2;
        nameAt = sizeof(EFI_IFR_VARSTORE);
      } else if (op[0] == EFI_IFR_VARSTORE_EFI_OP && length > sizeof(EFI_IFR_VARSTORE_EFI)) {
        // In this opcode the two-byte store id comes before the GUID, so the GUID starts at 4
        // instead of 2.
        guidAt = 4;
        nameAt = sizeof(EFI_IFR_VARSTORE_EFI);
      } else {
        continue;
      }
      // GUID bytes in memory order; each name character as four digits.
      std::u16string request = u"GUID=";
      // One byte per call keeps memory order, the order ReadConfigHeader reads back; a single call
      // over all 16 bytes would reverse them.
      for (size_t i = 0; i < sizeof(EFI_GUID); ++i) request += HexValue(op + guidAt + i, 1);
      request += u"&NAME=";
      // Names are single bytes here, so 'A' (0x41) becomes "0041". The length bound stops the loop
      // when the terminator is missing.
      for (size_t i = nameAt; i < length && op[i] != 0; ++i) request += u"00" + HexValue(op + i, 1);
      request += u"&PATH=";
      for (uint8_t b : path) request += HexValue(&b, 1);
      // The same store may be declared more than once in the list; asking twice would repeat its
      // configuration in the export.
      bool known = false;
      for (const std::u16string &r : requests) known = known || r == request;
      if (!known) requests.push_back(request);
    }
  }
  return requests;
}

// The current configuration of every variable store of every driver that
// has Config Access; stores whose driver refuses are left out.
EFI_STATUS EFIAPI ExportConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, EFI_STRING *results) {
  if (results == nullptr) return EFI_INVALID_PARAMETER;
  HiiState *s = State();
  if (s == nullptr) return EFI_NOT_STARTED;
  std::u16string gathered;
  for (const auto &list : s->lists) {
    VOID *interface = nullptr;
    if (list->driverHandle == nullptr ||
        gBS->HandleProtocol(list->driverHandle, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, &interface) != EFI_SUCCESS ||
        interface == nullptr)
      continue;
    auto *access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(interface);
    // The drivers are called directly, without Route, so one that refuses costs its own store and
    // not the whole export.
    for (const std::u16string &request : VarStoreRequests(*list, ListDevicePath(*list))) {
      const CHAR16 *progress = nullptr;
      EFI_STRING answer = nullptr;
      EFI_STATUS status =
          access->ExtractConfig(access, reinterpret_cast<const CHAR16 *>(request.c_str()), &progress, &answer);
      // The answer is copied into `gathered` before it is released below; a success without an
      // answer adds nothing.
      if (!EFI_ERROR(status) && answer != nullptr) {
        if (!gathered.empty()) gathered += u'&';
        gathered += reinterpret_cast<const char16_t *>(answer);
      }
      PoolFree(answer);
    }
  }
  *results = PoolString(gathered);
  // With nothing to export the result is still a success, with an empty string.
  return *results != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// One block element as parsed. `offset` and `width` are each at most 0xFFFFFFFF, so their 64-bit
// sum cannot wrap. `value` keeps the hex digits undecoded and stays empty when the elements are
// read without values.
struct BlockElement {
  size_t amp, end;  // the '&' that opens it; the position after it
  uint64_t offset, width;
  std::u16string value;
};

// Reads the "&OFFSET=..&WIDTH=..[&VALUE=..]" elements after the header.
// Stops at the first element of another shape; `*bad` is its '&' (npos
// when every element was read).
std::vector<BlockElement> ReadElements(const std::u16string &text, size_t pos, bool withValue, size_t *bad) {
  std::vector<BlockElement> elements;
  *bad = std::u16string::npos;
  while (pos < text.size()) {
    BlockElement e{pos, 0, 0, 0, {}};
    size_t p = pos;
    // Each comma expression skips a label once it has matched, then reads its number.
    // "&OFFSET=10&WIDTH=2" gives offset 16 and width 2 and moves `p` by 18. A zero width is
    // refused.
    bool ok = StartsWith(text, p, u"&OFFSET=") && (p += 8, ReadHexNumber(text, &p, 0xFFFFFFFFu, &e.offset)) &&
              StartsWith(text, p, u"&WIDTH=") && (p += 7, ReadHexNumber(text, &p, 0xFFFFFFFFu, &e.width)) &&
              e.width > 0;
    if (ok && withValue) ok = StartsWith(text, p, u"&VALUE=") && (p += 7, ReadHexDigits(text, &p, &e.value));
    // `pos` has not moved during the attempt, so it still marks the '&' of the failing element;
    // the elements before it are returned.
    if (!ok) {
      *bad = pos;
      break;
    }
    e.end = p;
    elements.push_back(std::move(e));
    pos = p;
  }
  return elements;
}

// Fills the values of a <ConfigRequest> from the block.
EFI_STATUS EFIAPI BlockToConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *configRequest,
                                const UINT8 *block, UINTN blockSize, EFI_STRING *config, const CHAR16 **progress) {
  if (progress == nullptr) return EFI_INVALID_PARAMETER;
  *progress = configRequest;
  // `progress` already points to the start of the request, and stays there on each failure that
  // does not set it again.
  if (configRequest == nullptr || block == nullptr || config == nullptr) return EFI_INVALID_PARAMETER;
  const std::u16string text(reinterpret_cast<const char16_t *>(configRequest));
  ConfigHeader header;
  if (!ReadConfigHeader(text, 0, &header)) return EFI_INVALID_PARAMETER;
  size_t bad;
  std::vector<BlockElement> elements = ReadElements(text, header.end, false, &bad);
  if (bad != std::u16string::npos) {
    *progress = configRequest + bad;
    return EFI_INVALID_PARAMETER;
  }
  // The answer repeats the request and adds a value after each element. A request with only a
  // header comes back unchanged.
  std::u16string out = text.substr(0, header.end);
  for (const BlockElement &e : elements) {
    // An element may end exactly at the block's end: offset 16 and width 2 need a block of at
    // least 18 bytes.
    if (e.offset + e.width > blockSize) return EFI_DEVICE_ERROR;
    // The bytes are read as one little-endian number, so 34 12 in the block becomes "&VALUE=1234".
    out += text.substr(e.amp, e.end - e.amp) + u"&VALUE=" + HexValue(block + e.offset, e.width);
  }
  if ((*config = PoolString(out)) == nullptr) return EFI_OUT_OF_RESOURCES;
  *progress = configRequest + text.size();
  return EFI_SUCCESS;
}

// Writes the values of a <ConfigResp> into the block. The size needed (the
// end of the furthest element) is reported both when the block is missing
// (EFI_INVALID_PARAMETER) and when it is too small (EFI_DEVICE_ERROR).
EFI_STATUS EFIAPI ConfigToBlock(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *configResp, UINT8 *block,
                                UINTN *blockSize, const CHAR16 **progress) {
  if (progress == nullptr) return EFI_INVALID_PARAMETER;
  *progress = configResp;
  if (configResp == nullptr || blockSize == nullptr) return EFI_INVALID_PARAMETER;
  const std::u16string text(reinterpret_cast<const char16_t *>(configResp));
  ConfigHeader header;
  if (!ReadConfigHeader(text, 0, &header)) return EFI_INVALID_PARAMETER;
  size_t bad;
  std::vector<BlockElement> elements = ReadElements(text, header.end, true, &bad);
  // Only elements before the first bad one count. The bad one is reported last, after the size
  // checks and the writes.
  UINTN needed = 0;
  // Elements may come in any order, so the furthest end is taken: offset 0 width 4 and offset 16
  // width 2 need 18 bytes.
  for (const BlockElement &e : elements) needed = std::max<UINTN>(needed, e.offset + e.width);
  if (block == nullptr) {
    *blockSize = needed;
    return EFI_INVALID_PARAMETER;
  }
  // This test comes before the writes, so every element copied below lies inside the block.
  if (needed > *blockSize) {
    *blockSize = needed;
    return EFI_DEVICE_ERROR;
  }
  for (const BlockElement &e : elements) {
    std::vector<uint8_t> value(e.width);
    // Decoded into a buffer of its own, so a value too large for its width leaves that element's
    // bytes untouched; elements written before it stay written.
    if (!DecodeHexValue(e.value, value.data(), value.size())) {
      *progress = configResp + e.amp;
      return EFI_INVALID_PARAMETER;
    }
    memcpy(block + e.offset, value.data(), value.size());
  }
  // The good elements are already in the block at this point, and `progress` tells the caller
  // where the reading stopped.
  if (bad != std::u16string::npos) {
    *progress = configResp + bad;
    return EFI_INVALID_PARAMETER;
  }
  *blockSize = needed;
  *progress = configResp + text.size();
  return EFI_SUCCESS;
}

// The current (no AltCfgId) or alternative configuration of the matching
// store, as a header followed by its elements.
EFI_STATUS EFIAPI GetAltConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *configResp,
                               const EFI_GUID *guid, const CHAR16 *name, const EFI_DEVICE_PATH_PROTOCOL *devicePath,
                               const UINT16 *altCfgId, EFI_STRING *altCfgResp) {
  if (configResp == nullptr || altCfgResp == nullptr) return EFI_INVALID_PARAMETER;
  const std::u16string text(reinterpret_cast<const char16_t *>(configResp));
  std::vector<uint8_t> wantedPath;
  if (devicePath != nullptr) {
    size_t size = DevicePathSize(devicePath, kMaxDevicePath);
    // A malformed path from the caller is an error, whereas one in a header below merely fails to
    // match.
    if (size == 0) return EFI_INVALID_PARAMETER;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(devicePath);
    wantedPath.assign(bytes, bytes + size);
  }
  std::vector<size_t> starts = SplitConfigs(text);
  for (size_t i = 0; i < starts.size(); ++i) {
    size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : text.size();
    ConfigHeader header;
    // A malformed part ends the search with an error, even if a later part would match; a match
    // before it has already returned.
    if (!ReadConfigHeader(text, starts[i], &header) || header.end > end) return EFI_INVALID_PARAMETER;
    size_t body = header.end;
    bool isAlt = false;
    uint64_t id = 0;
    // The id sits between the header and the elements, so `body` is moved past it.
    if (StartsWith(text, body, u"&ALTCFG=")) {
      size_t p = body + 8;
      if (!ReadHexNumber(text, &p, 0xFFFF, &id)) return EFI_INVALID_PARAMETER;
      isAlt = true;
      body = p;
    }
    // A null GUID, name or path places no condition on that field.
    if (guid != nullptr && !(header.guid == *guid)) continue;
    if (name != nullptr && header.name != reinterpret_cast<const char16_t *>(name)) continue;
    if (devicePath != nullptr) {
      size_t size = header.path.empty() ? 0 : DevicePathSize(header.path.data(), header.path.size());
      // An empty or malformed header path gives an empty vector, which cannot equal `wantedPath`
      // because that holds at least an end node.
      if (std::vector<uint8_t>(header.path.begin(), header.path.begin() + size) != wantedPath) continue;
    }
    // `isAlt` is tested besides the id because a current configuration leaves `id` at 0 and would
    // otherwise match a request for id 0.
    if (altCfgId == nullptr ? isAlt : (!isAlt || id != *altCfgId)) continue;
    // Joins the header and the elements without the "&ALTCFG=" part between them, so an
    // alternative reads like a current configuration.
    std::u16string out = text.substr(header.begin, header.end - header.begin) + text.substr(body, end - body);
    // The first matching part wins, and the caller receives a pool copy of it.
    return (*altCfgResp = PoolString(out)) != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  return EFI_NOT_FOUND;
}

}  // namespace

// Every call returns the same static table. It is filled by position, so the functions must stay
// in the order of the protocol's members.
EFI_HII_CONFIG_ROUTING_PROTOCOL *ConfigRoutingProtocol() {
  static EFI_HII_CONFIG_ROUTING_PROTOCOL protocol = {ExtractConfig, ExportConfig,  RouteConfig,
                                                     BlockToConfig, ConfigToBlock, GetAltConfig};
  return &protocol;
}

}  // namespace host_hii
